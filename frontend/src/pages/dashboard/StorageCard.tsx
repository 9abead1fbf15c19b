import { memo, useMemo } from "react";
import { useLive } from "../../app/liveStore";
import { Card, formatGiB, LiveLine, LiveText, Meter } from "../../kit";
import { storageRows, usedPercent } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";
import type { DiskInfo } from "../../records";

const noDisks: DiskInfo[] = [];

interface StorageLineProps {
  name: string;
  /** "6 GB frei von 16 GB" */
  space: string;
  used: number | null;
}

const StorageLine = memo(function StorageLine({ name, space, used }: StorageLineProps) {
  return (
    <li className="flex flex-col gap-1.5" data-testid="storage-row">
      {/* The line height of its 14 px text */}
      <LiveLine height={21} className="flex items-baseline gap-3">
        <span className="min-w-0 flex-1 truncate font-medium">{name}</span>
        <span className="text-[13px] text-muted tabular-nums">
          <LiveText>{space}</LiveText>
        </span>
      </LiveLine>
      <Meter label={name} value={used} />
    </li>
  );
});

function StorageLines() {
  const memoryUsed = useLive((s) => s.snapshot?.memoryUsed ?? 0);
  const memoryTotal = useLive((s) => s.snapshot?.memoryTotal ?? 0);
  const disks = useLive((s) => s.snapshot?.disks) ?? noDisks;
  const rows = useMemo(
    () => storageRows({ memoryUsed, memoryTotal, disks }),
    [memoryUsed, memoryTotal, disks],
  );
  return (
    <ul className="flex flex-col gap-3.5">
      {rows.map((row) => (
        <StorageLine
          key={row.name}
          name={row.name}
          space={`${formatGiB(row.free, 0)} frei von ${formatGiB(row.total, 0)}`}
          used={usedPercent(row)}
        />
      ))}
    </ul>
  );
}

/** Working memory and the drives with what is left on each. */
export const StorageCard = memo(function StorageCard({ className }: { className: string }) {
  const reading = useLive((s) => s.snapshot === null);
  return (
    <Card className={className} title="RAM und Speicher" icon="optimize">
      {reading ? <ReadingValues /> : <StorageLines />}
    </Card>
  );
});
