// What the run card and the system analysis decide from the profiles, the tools and the live state.
import { countText, formatNumber } from "../../kit";
import type { BenchStatus, Game, ProcessEntry, Profile } from "../../records";

/** The chosen source, else RTSS when it runs or PresentMon is missing, else PresentMon. */
export function sourceInEffect(
  chosen: string | null,
  rtssRunning: boolean,
  presentmon: boolean,
): string {
  if (chosen !== null) return chosen;
  return rtssRunning || !presentmon ? "rtss" : "presentmon";
}

/**
 * The games of all profiles, one per program file name (case ignored): a file that several
 * profiles name keeps the place of its first mention and the name of its last.
 */
export function offeredGames(profiles: readonly Profile[]): Game[] {
  const games: Game[] = [];
  const at = new Map<string, number>();
  for (const profile of profiles)
    for (const game of profile.games) {
      const key = game.exe.toLowerCase();
      const index = at.get(key);
      if (index === undefined) {
        at.set(key, games.length);
        games.push({ name: game.name, exe: game.exe });
      } else {
        const first = games[index];
        if (first) games[index] = { name: game.name, exe: first.exe };
      }
    }
  return games;
}

export interface RunActions {
  /** The label of the stop button, or null when there is none. */
  stop: string | null;
  discard: boolean;
}

/**
 * A PresentMon capture runs its time and cannot be cut short; while the run is saved nothing
 * can be done about it any more.
 */
export function runActions(status: Pick<BenchStatus, "phase" | "source">): RunActions {
  if (status.phase === "saving") return { stop: null, discard: false };
  if (status.source === "presentmon") return { stop: null, discard: true };
  return {
    stop: status.phase === "waiting" ? "Jetzt beginnen" : "Beenden und speichern",
    discard: true,
  };
}

/** The first game of any profile, in profile and game order, that runs now. */
export function runningGame(
  profiles: readonly Profile[],
  processes: readonly Pick<ProcessEntry, "name">[],
): Game | null {
  const running = new Set(processes.map((p) => p.name.toLowerCase()));
  for (const profile of profiles)
    for (const game of profile.games) if (running.has(game.exe.toLowerCase())) return game;
  return null;
}

const phaseTexts: Record<BenchStatus["phase"], string> = {
  waiting: "Startverzögerung",
  recording: "Aufzeichnung läuft",
  saving: "Wird ausgewertet …",
};

export function phaseText(phase: BenchStatus["phase"]): string {
  return phaseTexts[phase];
}

export function runTitle(status: Pick<BenchStatus, "game" | "source">): string {
  return `${status.game} wird ${status.source === "analysis" ? "analysiert" : "gemessen"}`;
}

// Seconds passed count up only when they are whole.
export function progressText(status: Pick<BenchStatus, "elapsed" | "total">): string {
  return `${formatNumber(Math.floor(status.elapsed))} von ${formatNumber(status.total)} s`;
}

export function progressPercent(status: Pick<BenchStatus, "elapsed" | "total">): number {
  return status.total > 0 ? (100 * status.elapsed) / status.total : 0;
}

/** The line under the meter: what the run has counted, or what it waits for. */
export function liveLine(status: Pick<BenchStatus, "fps" | "frames" | "source">): string {
  if (status.fps !== null)
    return `${formatNumber(status.fps)} FPS, ${formatNumber(status.frames)} Frames`;
  if (status.source === "presentmon") return "PresentMon liefert die Werte am Ende der Messung.";
  if (status.source === "analysis")
    return "Nutze den PC währenddessen so, wie du ihn beim Spielen nutzt.";
  return "Wartet auf Frames.";
}

/** The toast after an import; none when nothing came in (a cancelled dialog among them). */
export function importedText(count: number): string | null {
  return count > 0 ? `${countText(count, "Messung", "Messungen")} importiert.` : null;
}
