import { memo, useState } from "react";
import { api } from "../../api";
import { useLive } from "../../app/liveStore";
import type { RouteId } from "../../app/routes";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Button, Card, FormField, Select, Switch } from "../../kit";
import { runningGame } from "./runRules";

const processesMs = 5000;

const durations = [
  [15, "15 Sekunden"],
  [30, "30 Sekunden"],
  [60, "1 Minute"],
  [300, "5 Minuten"],
] as const;

type Seconds = (typeof durations)[number][0];

/** What takes CPU and memory meanwhile, with a game if one of the profiles' games runs. */
export const SystemAnalysisCard = memo(function SystemAnalysisCard({
  go,
}: {
  go: (route: RouteId, section?: string) => void;
}) {
  const { profiles, settings, patch, run } = useStore();
  const [processes] = usePolling(() => api.processes(), [], processesMs);
  const hasSnapshot = useLive(({ snapshot }) => snapshot !== null);
  const [seconds, setSeconds] = useState<Seconds>(30);
  const [starting, setStarting] = useState(false);
  const game = runningGame(profiles, processes ?? []);

  const start = async () => {
    setStarting(true);
    await run(api.benchStart(game?.exe ?? "", game?.name ?? "System", "analysis", seconds, 0));
    setStarting(false);
  };

  return (
    <Card title="Systemanalyse" icon="search">
      <p className="text-muted">
        {"Misst, welche Programme CPU und RAM belegen, und zeigt, was du dagegen tun kannst. "}
        {game !== null
          ? `${game.name} läuft und wird mit ausgewertet.`
          : "Am aussagekräftigsten ist sie, während ein Spiel läuft."}
      </p>
      <div className="mt-4 flex flex-wrap items-end gap-4">
        <FormField
          label="Dauer der Analyse"
          control={<Select value={seconds} options={durations} onChange={setSeconds} />}
        />
        <Button
          kind="primary"
          icon="search"
          busy={starting}
          disabled={!hasSnapshot}
          onClick={() => void start()}
        >
          System analysieren
        </Button>
      </div>
      <div className="mt-4 flex flex-wrap items-center gap-x-3 gap-y-2 border-t border-border pt-4">
        <Switch
          label="Overlay anzeigen"
          on={settings.overlay.enabled}
          onChange={(enabled) => void patch({ overlay: { ...settings.overlay, enabled } })}
        />
        <span className="min-w-0 flex-1">Overlay mit der aktuellen Auslastung anzeigen</span>
        <div className="flex flex-wrap gap-2">
          <Button
            small
            onClick={() => {
              go("settings", "overlay");
            }}
          >
            Overlay anpassen
          </Button>
          <Button
            small
            onClick={() => {
              go("settings", "hotkeys");
            }}
          >
            Tastenkürzel
          </Button>
        </div>
      </div>
    </Card>
  );
});
