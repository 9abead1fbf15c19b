import { memo } from "react";
import { useLive } from "../../app/liveStore";
import { Button, Card, formatGiB, formatNumber, LiveLine, LiveText } from "../../kit";
import { inGiB, topCount } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";
import { ValueTile } from "./ValueTile";

interface BackgroundCardProps {
  className: string;
  showAll: () => void;
}

// Takes the texts it shows, so a tick that leaves them as they were redraws nothing.
const TopLine = memo(function TopLine({
  app,
  cpu,
  memory,
}: {
  app: string;
  cpu: string;
  memory: string;
}) {
  return (
    <li className="py-1.5" data-testid="top-program">
      {/* The line height of its 14 px text */}
      <LiveLine height={21} className="flex items-center gap-3">
        <span className="min-w-0 flex-1 truncate" title={app}>
          <LiveText>{app}</LiveText>
        </span>
        <span className="text-[13px] text-muted tabular-nums">
          <LiveText>{cpu}</LiveText>
        </span>
        <span className="w-16 text-right text-[13px] text-muted tabular-nums">
          <LiveText>{memory}</LiveText>
        </span>
      </LiveLine>
    </li>
  );
});

function BackgroundValues() {
  const cpu = useLive((s) => s.snapshot?.backgroundCpu);
  const memory = useLive((s) => inGiB(s.snapshot?.backgroundMemory));
  const top = useLive((s) => s.snapshot?.top) ?? [];
  return (
    <div className="flex flex-col gap-3">
      <div className="grid grid-cols-2 gap-3">
        <ValueTile label="Hintergrundlast" value={cpu} unit="% CPU" />
        <ValueTile label="Speicher" value={memory} unit="GB" />
      </div>
      <ul className="flex flex-col divide-y divide-border/60">
        {top.slice(0, topCount).map((program, index) => (
          <TopLine
            // By place: a new order changes the lines' texts, not the lines.
            key={index}
            app={program.app}
            cpu={`${formatNumber(program.cpu, 1)} %`}
            memory={formatGiB(program.memory)}
          />
        ))}
      </ul>
    </div>
  );
}

/** What runs besides the game, and the programs that cost most. */
export const BackgroundCard = memo(function BackgroundCard({
  className,
  showAll,
}: BackgroundCardProps) {
  const reading = useLive((s) => s.snapshot === null);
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
      {reading ? <ReadingValues /> : <BackgroundValues />}
    </Card>
  );
});
