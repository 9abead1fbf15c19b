import { useState } from "react";
import { api } from "../../api";
import { usePolling } from "../../app/usePolling";
import { Badge, Button, Card, Page, Spinner } from "../../kit";
import type { ToolListEntry } from "../../records";
import { ToolIcon } from "./ToolIcon";
import { ToolInstallDialog } from "./ToolInstallDialog";

// Installing takes minutes in the vendor's wizard; this pace notices the end soon enough.
export const toolsRefreshMs = 5000;

// The shared record type keeps only what the dashboard reads; this page reads every key.
export const loadTools = () => api.tools() as Promise<ToolListEntry[]>;

function ToolCard({ tool, install }: { tool: ToolListEntry; install: () => void }) {
  return (
    <Card className="flex flex-col">
      <div className="flex flex-1 flex-col gap-4" data-testid={`tool-${tool.id}`}>
        <div className="flex items-center gap-3">
          <ToolIcon id={tool.id} />
          <div className="min-w-0">
            <h2 className="font-display text-[16px] font-semibold">{tool.name}</h2>
            <p className="text-[13px] text-muted">{tool.publisher}</p>
          </div>
        </div>
        <p>{tool.description}</p>
        <ul className="list-disc pl-5 text-[13px]">
          {tool.features.map((feature) => (
            <li key={feature}>{feature}</li>
          ))}
        </ul>
        <div className="mt-auto flex flex-col gap-1.5 rounded-xl border border-border px-3 py-2.5 text-[13px]">
          {tool.parts.map((part) => (
            <div key={part.name} className="flex items-center gap-2">
              <span className="min-w-0 flex-1">
                {part.name}
                {part.version !== null && <span className="text-muted"> {part.version}</span>}
              </span>
              {part.installed ? (
                <Badge tone="ok">Installiert</Badge>
              ) : (
                <Badge tone="muted">Nicht installiert</Badge>
              )}
            </div>
          ))}
          {tool.running && <p className="text-ok">Läuft gerade</p>}
        </div>
        <div className="flex flex-wrap gap-2">
          {!tool.installed && (
            <Button kind="primary" icon="down" onClick={install}>
              Installieren
            </Button>
          )}
          <Button
            icon="external"
            onClick={() => {
              // The shell's answer about a web page is not worth a message.
              api.toolPage(tool.id).catch(() => undefined);
            }}
          >
            Herstellerseite
          </Button>
        </div>
      </div>
    </Card>
  );
}

export function ToolsView() {
  const [tools, reload] = usePolling(loadTools, [], toolsRefreshMs);
  const [installing, setInstalling] = useState<string | null>(null);
  // The dialog follows the latest list, so a finished installation shows in it.
  const dialogTool = tools?.find((tool) => tool.id === installing);

  return (
    <Page
      title="Analyseprogramme"
      intro="Drei optionale Programme zum Messen. Pelvaro lädt nur vom Hersteller, prüft die Datei und startet dann dessen Installationsassistenten."
    >
      {tools === undefined ? (
        <Spinner />
      ) : (
        <div className="grid grid-cols-1 gap-5 lg:grid-cols-3">
          {tools.map((tool) => (
            <ToolCard
              key={tool.id}
              tool={tool}
              install={() => {
                setInstalling(tool.id);
              }}
            />
          ))}
        </div>
      )}
      {dialogTool && (
        <ToolInstallDialog
          tool={dialogTool}
          reload={reload}
          onClose={() => {
            setInstalling(null);
          }}
        />
      )}
    </Page>
  );
}
