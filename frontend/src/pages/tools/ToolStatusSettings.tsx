import { usePolling } from "../../app/usePolling";
import { Badge, Card, SettingRow, Spinner } from "../../kit";
import type { ToolListEntry } from "../../records";
import { loadTools, toolsRefreshMs } from "./ToolsView";

function StatusBadge({ tool }: { tool: ToolListEntry }) {
  if (tool.running) return <Badge tone="ok">Läuft</Badge>;
  if (tool.installed) return <Badge tone="accent">Installiert</Badge>;
  return <Badge tone="muted">Nicht installiert</Badge>;
}

/** The settings' short view of the analysis programs. */
export function ToolStatusSettings() {
  const [tools] = usePolling(loadTools, [], toolsRefreshMs);
  return (
    <Card title="Analyseprogramme" icon="tools">
      {tools === undefined ? (
        <Spinner />
      ) : (
        <div className="flex flex-col gap-4">
          <div>
            {tools.map((tool) => (
              <SettingRow key={tool.id} title={tool.name} text={tool.hint}>
                <StatusBadge tool={tool} />
              </SettingRow>
            ))}
          </div>
          <p className="text-[13px] text-muted">
            Pelvaro liest nur Messwerte, die diese Programme selbst bereitstellen, und ändert ihre
            Einstellungen nicht.
          </p>
        </div>
      )}
    </Card>
  );
}
