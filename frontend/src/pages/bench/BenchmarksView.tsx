import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { api } from "../../api";
import type { PageProps } from "../../app/pages";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { subscribe } from "../../ipc/events";
import { Button, Card, EmptyState, Page, Spinner, Tabs } from "../../kit";
import type { Benchmark, BenchStatus } from "../../records";
import { BenchmarkDetailDialog } from "./BenchmarkDetailDialog";
import { BenchmarkHistory } from "./BenchmarkHistory";
import { BenchmarkRunCard } from "./BenchmarkRunCard";
import { CompareProfilesView } from "./CompareProfilesView";
import { CompareRunsView } from "./CompareRunsView";
import { importedText } from "./runRules";
import { SystemAnalysisCard } from "./SystemAnalysisCard";

type Tab = "history" | "compare" | "profiles";

// A run under way sends its status four times a second; what does not show it stays as it is.
const Detail = memo(BenchmarkDetailDialog);
const CompareRuns = memo(CompareRunsView);
const CompareProfiles = memo(CompareProfilesView);

/** The run under way, kept apart from the page's state: a status re-renders the run card alone. */
interface LiveRun {
  get: () => BenchStatus | null;
  set: (status: BenchStatus | null) => void;
  subscribe: (listener: () => void) => () => void;
}

function liveRun(): LiveRun {
  let status: BenchStatus | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => status,
    set: (next) => {
      status = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

const FollowedRunCard = memo(function FollowedRunCard({
  live,
  go,
}: {
  live: LiveRun;
  go: PageProps["go"];
}) {
  const status = useSyncExternalStore(live.subscribe, live.get);
  return <BenchmarkRunCard status={status} go={go} />;
});

const tabs = [
  ["history", "Messungen"],
  ["compare", "Messungen vergleichen"],
  ["profiles", "Profile vergleichen"],
] as const;

/** The benchmarks page: measurements, system analyses, stored runs and their comparisons. */
export function BenchmarksView({ go }: Pick<PageProps, "go">) {
  const { run, toast, confirm } = useStore();
  const [list, reload] = usePolling(() => api.benchmarks(), []);
  const [live] = useState(liveRun);
  const running = useSyncExternalStore(live.subscribe, () => live.get() !== null);
  const [tab, setTab] = useState<Tab>("history");
  const [chosen, setChosen] = useState<string | null>(null);
  // The new run of "bench-done", opened once a reloaded list holds it.
  const [awaited, setAwaited] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);

  // An event that came first knows better than the answer to the question at mount.
  const eventSeen = useRef(false);
  useEffect(() => {
    let gone = false;
    void run(api.benchStatus()).then((status) => {
      if (!gone && !eventSeen.current && status !== undefined) live.set(status);
    });
    const stops = [
      subscribe("bench-status", (payload) => {
        eventSeen.current = true;
        live.set(payload as BenchStatus);
      }),
      subscribe("bench-done", (payload) => {
        eventSeen.current = true;
        live.set(null);
        setAwaited((payload as Benchmark).id);
        toast("Messung gespeichert.");
        void reload();
      }),
      subscribe("bench-error", (payload) => {
        eventSeen.current = true;
        live.set(null);
        toast(String(payload), "bad");
      }),
    ];
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, [live, run, toast, reload]);

  if (awaited !== null && list?.some((b) => b.id === awaited)) {
    setChosen(awaited);
    setAwaited(null);
  }

  const comparable = useMemo(() => list?.filter((b) => b.source !== "analysis") ?? [], [list]);
  const shown = chosen === null ? undefined : list?.find((b) => b.id === chosen);

  const importRuns = async () => {
    setImporting(true);
    const count = await run(api.importBenchmark());
    setImporting(false);
    const text = count === undefined ? null : importedText(count);
    if (text === null) return;
    toast(text);
    await reload();
  };

  const open = useCallback((id: string) => {
    setChosen(id);
  }, []);
  const close = useCallback(() => {
    setChosen(null);
  }, []);
  const saved = useCallback(() => {
    void reload();
  }, [reload]);
  const remove = useCallback(
    async (b: Benchmark) => {
      const yes = await confirm({
        title: "Messung löschen?",
        text: `„${b.name}“ wird dauerhaft gelöscht.`,
        yes: "Löschen",
        danger: true,
      });
      if (!yes) return;
      if ((await run(api.deleteBenchmark(b.id), "Messung gelöscht.")) !== undefined) await reload();
    },
    [confirm, run, reload],
  );
  const askRemove = useCallback(
    (b: Benchmark) => {
      void remove(b);
    },
    [remove],
  );

  let body;
  if (list === undefined)
    body = (
      <div className="flex justify-center py-8">
        <Spinner />
      </div>
    );
  else if (list.length === 0)
    body = (
      <Card>
        <EmptyState
          icon="bench"
          title="Noch keine Messungen"
          text="Starte oben eine Messung oder importiere Berichte aus Rainbow Six Siege, PresentMon oder CapFrameX."
        />
      </Card>
    );
  else if (tab === "history")
    body = <BenchmarkHistory list={list} open={open} remove={askRemove} />;
  else if (tab === "compare") body = <CompareRuns list={comparable} />;
  else body = <CompareProfiles list={comparable} />;

  return (
    <Page
      title="Benchmarks"
      intro="Messungen aufzeichnen, importieren und vergleichen. Für faire Vergleiche dieselbe Szene mehrmals messen."
      actions={
        <Button icon="down" busy={importing} onClick={() => void importRuns()}>
          Importieren
        </Button>
      }
    >
      <FollowedRunCard live={live} go={go} />
      {!running && <SystemAnalysisCard go={go} />}
      <Tabs value={tab} options={tabs} onChange={setTab} />
      {body}
      {shown !== undefined && <Detail b={shown} onClose={close} onSaved={saved} />}
    </Page>
  );
}
