import { useStore } from "../../app/storeContext";
import { Button, Card, formatGiB, formatNumber } from "../../kit";
import { inGiB, topCount } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";
import { ValueTile } from "./ValueTile";

interface BackgroundCardProps {
  className: string;
  showAll: () => void;
}

/** What runs besides the game, and the programs that cost most. */
export function BackgroundCard({ className, showAll }: BackgroundCardProps) {
  const { snapshot } = useStore();
  return (
    <Card
      className={className}
      title="Hintergrundprozesse"
      icon="process"
      action={
        <Button small kind="ghost" onClick={showAll}>
          Alle anzeigen
        </Button>
      }
    >
      {snapshot ? (
        <div className="flex flex-col gap-3">
          <div className="grid grid-cols-2 gap-3">
            <ValueTile label="Hintergrundlast" value={snapshot.backgroundCpu} unit="% CPU" />
            <ValueTile label="Speicher" value={inGiB(snapshot.backgroundMemory)} unit="GB" />
          </div>
          <ul className="flex flex-col divide-y divide-border/60">
            {snapshot.top.slice(0, topCount).map((program, index) => (
              <li
                key={`${program.app} ${String(index)}`}
                className="flex items-center gap-3 py-1.5"
                data-testid="top-program"
              >
                <span className="min-w-0 flex-1 truncate" title={program.app}>
                  {program.app}
                </span>
                <span className="text-[13px] text-muted tabular-nums">
                  {`${formatNumber(program.cpu, 1)} %`}
                </span>
                <span className="w-16 text-right text-[13px] text-muted tabular-nums">
                  {formatGiB(program.memory)}
                </span>
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <ReadingValues />
      )}
    </Card>
  );
}
