import { Badge, Card, Spinner, Switch } from "../../kit";
import type { AutostartEntry } from "../../records";
import type { MeasureChange } from "../../app/useMeasureToggle";

interface AutostartListProps {
  entries: AutostartEntry[] | undefined;
  change: MeasureChange;
  switching: string;
}

function EntryControl({
  entry,
  change,
  switching,
}: { entry: AutostartEntry } & Omit<AutostartListProps, "entries">) {
  if (switching === entry.id) return <Spinner />;
  if (entry.locked !== null)
    return (
      <Badge icon="lock" tone="muted">
        Geschützt
      </Badge>
    );
  if (!entry.enabled && !entry.changed)
    return (
      <span className="text-right text-[13px] text-muted">
        War schon vorher aus. Einschalten im Task-Manager.
      </span>
    );
  return (
    <Switch
      on={entry.enabled}
      label={`${entry.name} mit Windows starten`}
      // Switching the autostart off is the optimisation, so the measure goes "on".
      onChange={(enabled) => {
        void change(entry.id, entry.name, !enabled);
      }}
    />
  );
}

export function AutostartList({ entries, change, switching }: AutostartListProps) {
  if (entries === undefined)
    return (
      <div className="flex justify-center py-8">
        <Spinner />
      </div>
    );
  return (
    <Card>
      <p className="text-muted">
        Programme, die mit Windows starten. Pelvaro nutzt denselben Schalter wie der Task-Manager
        und löscht keine Einträge.
      </p>
      <ul className="mt-3 flex flex-col">
        {entries.map((entry) => (
          <li
            key={entry.id}
            className="flex items-center gap-3 border-t border-border py-3 first:border-t-0"
          >
            <div className="min-w-0 flex-1">
              <div className="flex flex-wrap items-center gap-1.5">
                <span className="font-medium">{entry.name}</span>
                {entry.admin && <Badge icon="admin">Braucht Adminrechte</Badge>}
                {entry.changed && <Badge tone="accent">Von Pelvaro abgeschaltet</Badge>}
              </div>
              <div className="selectable truncate text-[13px] text-muted">
                {entry.locked ?? entry.source}
              </div>
            </div>
            <EntryControl entry={entry} change={change} switching={switching} />
          </li>
        ))}
      </ul>
    </Card>
  );
}
