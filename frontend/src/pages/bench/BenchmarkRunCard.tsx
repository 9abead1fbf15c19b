import { memo, useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../api";
import type { RouteId } from "../../app/routes";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Button, Card, FormField, LiveLine, LiveText, Meter, NumberInput, Select } from "../../kit";
import type { BenchStatus } from "../../records";
import {
  liveLine,
  offeredGames,
  phaseText,
  progressPercent,
  progressText,
  runActions,
  runTitle,
  sourceInEffect,
} from "./runRules";

// Whether RivaTuner runs changes when the user starts it; a slow look is enough.
const toolsMs = 5000;

interface BenchmarkRunCardProps {
  /** The run under way, or null when none runs. */
  status: BenchStatus | null;
  go: (route: RouteId, section?: string) => void;
}

function numberSetting(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** The run under way: its phase, its progress and the ways to end it. */
const LiveCard = memo(function LiveCard({
  status,
  stop,
  discard,
}: {
  status: BenchStatus;
  stop: () => void;
  discard: () => void;
}) {
  const actions = runActions(status);
  const buttons =
    actions.stop !== null || actions.discard ? (
      <>
        {actions.stop !== null && (
          <Button small icon="stop" onClick={stop}>
            {actions.stop}
          </Button>
        )}
        {actions.discard && (
          <Button small kind="danger" onClick={discard}>
            Verwerfen
          </Button>
        )}
      </>
    ) : undefined;
  return (
    <Card title={runTitle(status)} icon="bench" action={buttons}>
      <div className="flex flex-col gap-2" data-testid="bench-live">
        {/* The lines of changing texts, each the height of its 14 px text: out of the flow, a new
            count repaints itself, not the card and the page below it. */}
        <LiveLine
          height={21}
          className="flex flex-wrap items-baseline justify-between gap-x-4 gap-y-1"
        >
          <span className="font-medium">
            <LiveText>{phaseText(status.phase)}</LiveText>
          </span>
          <span className="text-muted tabular-nums">
            <LiveText>{progressText(status)}</LiveText>
          </span>
        </LiveLine>
        <LiveLine height={8} className="">
          <Meter value={progressPercent(status)} label="Fortschritt" />
        </LiveLine>
        <LiveLine height={21} className="text-muted tabular-nums">
          <p>
            <LiveText>{liveLine(status)}</LiveText>
          </p>
        </LiveLine>
      </div>
    </Card>
  );
});

/** The start card of a measurement, or while one runs, its live card. */
export function BenchmarkRunCard({ status, go }: BenchmarkRunCardProps) {
  const { info, settings, profiles, run, confirm } = useStore();
  const [tools] = usePolling(() => api.tools(), [], toolsMs);
  const rtssRunning = tools?.some((tool) => tool.id === "afterburner" && tool.running) ?? false;

  // The form keeps its values while the page lives, through any number of runs.
  const [chosenGame, setChosenGame] = useState<string | null>(null);
  const [chosenSource, setChosenSource] = useState<string | null>(null);
  const [seconds, setSeconds] = useState(() => numberSetting(settings.benchmarkSeconds, 60));
  const [delay, setDelay] = useState(() => numberSetting(settings.benchmarkDelaySeconds, 10));
  const [starting, setStarting] = useState(false);

  // What the question about discarding finds when it is answered.
  const live = useRef(status);
  useEffect(() => {
    live.current = status;
  });

  const stop = useCallback(() => {
    void run(api.benchStop(false));
  }, [run]);
  const discard = useCallback(async () => {
    const yes = await confirm({
      title: "Messung verwerfen?",
      text: "Die laufende Messung wird nicht gespeichert.",
      yes: "Verwerfen",
      danger: true,
    });
    // A run that ended while the question was open has nothing left to discard.
    if (yes && live.current !== null) await run(api.benchStop(true));
  }, [confirm, run]);
  const askDiscard = useCallback(() => {
    void discard();
  }, [discard]);

  if (status !== null) return <LiveCard status={status} stop={stop} discard={askDiscard} />;

  const games = offeredGames(profiles);

  if (games.length === 0)
    return (
      <Card title="Neue Messung" icon="bench">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <p className="text-muted">Ordne zuerst einem Profil ein Spiel zu.</p>
          <Button
            onClick={() => {
              go("profiles");
            }}
          >
            Zu den Profilen
          </Button>
        </div>
      </Card>
    );

  const game = games.find((g) => g.exe === chosenGame) ?? games[0];
  const source = sourceInEffect(chosenSource, rtssRunning, info.presentmon);
  const sources: [string, string][] = [
    ["rtss", `RivaTuner Statistics Server${rtssRunning ? "" : " (läuft nicht)"}`],
  ];
  if (info.presentmon) sources.push(["presentmon", "PresentMon (Adminrechte)"]);
  const blocked = source === "rtss" && !rtssRunning;

  const start = async () => {
    if (!game) return;
    setStarting(true);
    // Nothing to say on success: the live card takes over with the run's first status.
    await run(api.benchStart(game.exe, game.name, source, seconds, delay));
    setStarting(false);
  };

  return (
    <Card title="Neue Messung" icon="bench">
      <div className="flex flex-wrap items-end gap-4">
        <FormField
          label="Spiel"
          control={
            <Select
              value={game?.exe ?? ""}
              options={games.map((g) => [g.exe, g.name] as const)}
              onChange={setChosenGame}
            />
          }
        />
        <FormField
          label="Quelle"
          control={<Select value={source} options={sources} onChange={setChosenSource} />}
        />
        <FormField
          label="Dauer"
          control={
            <NumberInput
              label="Dauer"
              value={seconds}
              min={10}
              max={3600}
              unit="s"
              onCommit={setSeconds}
            />
          }
        />
        <FormField
          label="Verzögerung"
          control={
            <NumberInput
              label="Verzögerung"
              value={delay}
              min={0}
              max={600}
              unit="s"
              onCommit={setDelay}
            />
          }
        />
        <Button
          kind="primary"
          icon="play"
          busy={starting}
          disabled={blocked}
          onClick={() => void start()}
        >
          Messung starten
        </Button>
      </div>
      {blocked && (
        <p className="mt-3 text-[13px] text-muted">
          Starte MSI Afterburner oder RivaTuner Statistics Server, damit Frametimes verfügbar sind.
        </p>
      )}
      {source === "presentmon" && (
        <p className="mt-3 text-[13px] text-muted">
          Windows fragt vor dem Start nach Adminrechten. Die Messung endet nach der eingestellten
          Dauer von selbst.
        </p>
      )}
    </Card>
  );
}
