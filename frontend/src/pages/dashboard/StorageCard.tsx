import { useStore } from "../../app/storeContext";
import { Card, formatGiB, Meter } from "../../kit";
import { storageRows, usedPercent } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";

/** Working memory and the drives with what is left on each. */
export function StorageCard({ className }: { className: string }) {
  const { snapshot } = useStore();
  return (
    <Card className={className} title="RAM und Speicher" icon="optimize">
      {snapshot ? (
        <ul className="flex flex-col gap-3.5">
          {storageRows(snapshot).map((row) => (
            <li key={row.name} className="flex flex-col gap-1.5" data-testid="storage-row">
              <div className="flex items-baseline gap-3">
                <span className="min-w-0 flex-1 truncate font-medium">{row.name}</span>
                <span className="text-[13px] text-muted tabular-nums">
                  {`${formatGiB(row.free, 0)} frei von ${formatGiB(row.total, 0)}`}
                </span>
              </div>
              <Meter label={row.name} value={usedPercent(row)} />
            </li>
          ))}
        </ul>
      ) : (
        <ReadingValues />
      )}
    </Card>
  );
}
