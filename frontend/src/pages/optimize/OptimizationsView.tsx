import { useState } from "react";
import { api } from "../../api";
import { useMeasureToggle } from "../../app/useMeasureToggle";
import { usePolling } from "../../app/usePolling";
import { useStore } from "../../app/storeContext";
import { Button, Card, Page, Spinner, Tabs } from "../../kit";
import { AutostartList } from "./AutostartList";
import { MeasureCard } from "./MeasureCard";
import { emptyCategoryNote } from "./measureRules";

/** Single measures and autostart entries, switched for good outside any profile. */
export function OptimizationsView() {
  const { run } = useStore();
  const [measures, reloadMeasures] = usePolling(() => api.measures(), []);
  const [entries, reloadEntries] = usePolling(() => api.autostartEntries(), []);
  const [tab, setTab] = useState("windows");
  const [resolving, setResolving] = useState<[number, boolean] | null>(null);

  const reloadBoth = () => Promise.all([reloadMeasures(), reloadEntries()]);
  const [change, switching] = useMeasureToggle(reloadBoth);

  if (measures === undefined)
    return (
      <div className="flex h-full items-center justify-center">
        <Spinner />
      </div>
    );

  const resolve = async (itemId: number, force: boolean) => {
    setResolving([itemId, force]);
    try {
      await run(api.resolveItem(itemId, force));
      await reloadMeasures();
    } finally {
      setResolving(null);
    }
  };

  const shown = measures.measures.filter((m) => m.category === tab);
  return (
    <Page
      title="Optimierungen"
      intro="Einzelne Maßnahmen dauerhaft schalten. Was nur beim Spielen gelten soll, gehört in ein Profil."
      actions={
        <Button icon="refresh" onClick={() => void reloadBoth()}>
          Neu einlesen
        </Button>
      }
    >
      <Tabs value={tab} options={measures.categories} onChange={setTab} />
      {tab === "autostart" ? (
        <AutostartList entries={entries} change={change} switching={switching} />
      ) : shown.length === 0 ? (
        <Card>
          <p className="text-muted">{emptyCategoryNote(tab)}</p>
        </Card>
      ) : (
        <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
          {shown.map((m) => (
            <MeasureCard
              key={m.id}
              measure={m}
              change={change}
              switching={switching}
              resolving={resolving}
              resolve={(itemId, force) => void resolve(itemId, force)}
            />
          ))}
        </div>
      )}
    </Page>
  );
}
