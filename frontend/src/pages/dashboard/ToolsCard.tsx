import { memo } from "react";
import { api } from "../../api";
import { usePolling } from "../../app/usePolling";
import { Badge, Button, Card } from "../../kit";
import { toolBadge, toolName } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";

// Installing or starting one of them takes a while; a slow pace is enough for an overview.
const refreshMs = 30_000;

interface ToolsCardProps {
  className: string;
  manage: () => void;
}

/** Which analysis programs are installed and which run. */
export const ToolsCard = memo(function ToolsCard({ className, manage }: ToolsCardProps) {
  const [tools] = usePolling(() => api.tools(), [], refreshMs);
  return (
    <Card
      className={className}
      title="Analyseprogramme"
      icon="tools"
      action={
        <Button small kind="ghost" onClick={manage}>
          Verwalten
        </Button>
      }
    >
      {tools === undefined ? (
        <ReadingValues />
      ) : (
        <ul className="flex flex-col gap-2">
          {tools.map((tool) => {
            const [text, tone] = toolBadge(tool);
            return (
              <li key={tool.id} className="flex items-center gap-3" data-testid="tool-line">
                <span className="min-w-0 flex-1">{toolName(tool)}</span>
                <Badge tone={tone}>{text}</Badge>
              </li>
            );
          })}
        </ul>
      )}
    </Card>
  );
});
