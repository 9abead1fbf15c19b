import { formatDateTime, type NoticeTone, type Tone } from "../../kit";
import type { OriginItem, ResultLine, Session } from "../../records";

/** Badge text and tone per session status; anything else gets an empty warn badge. */
export const sessionBadges: Record<string, [text: string, tone: Tone]> = {
  active: ["Aktiv", "accent"],
  restored: ["Zurückgesetzt", "ok"],
  partial: ["Offene Punkte", "warn"],
};

export function sessionBadge(status: string): [string, Tone] {
  return sessionBadges[status] ?? ["", "warn"];
}

/** "{start} bis {end}, {trigger}", without the end while the session is open. */
export function sessionTimes(session: Session): string {
  const start = formatDateTime(session.startedAt);
  const span = session.endedAt === null ? start : `${start} bis ${formatDateTime(session.endedAt)}`;
  return `${span}, ${session.trigger}`;
}

export interface SplitOrigins {
  own: OriginItem[];
  foreign: OriginItem[];
}

export function splitOrigins(origins: readonly OriginItem[]): SplitOrigins {
  return {
    own: origins.filter((item) => !item.foreign),
    foreign: origins.filter((item) => item.foreign),
  };
}

/** Own items always, foreign ones only when ticked. */
export function itemsToReset(split: SplitOrigins, ticked: readonly string[]): OriginItem[] {
  return [...split.own, ...split.foreign.filter((item) => ticked.includes(item.ref))];
}

/** The run can start once the origins are there and there is something to reset or deactivate. */
export function canReset(loaded: boolean, count: number, profileActive: boolean): boolean {
  return loaded && (count > 0 || profileActive);
}

/** The notice above a run's result lines. */
export function resultNotice(
  results: readonly ResultLine[],
  foreignOpen: number,
): [NoticeTone, string] {
  const failed = results.filter((line) => !line.ok).length;
  if (failed > 0)
    return [
      "bad",
      `${failed === 1 ? "Ein Punkt ließ" : `${String(failed)} Punkte ließen`} sich nicht zurücksetzen. Die ursprünglichen Werte bleiben gesichert, du kannst es erneut versuchen.`,
    ];
  return [
    "ok",
    foreignOpen > 0
      ? "Alle ausgewählten Einstellungen stehen wieder auf ihrem ursprünglichen Wert."
      : "Alle von Pelvaro geänderten Einstellungen stehen wieder auf ihrem ursprünglichen Wert.",
  ];
}

export function notOverwritten(foreign: readonly OriginItem[]): string {
  return `Nicht überschrieben, weil anderswo geändert: ${foreign.map((item) => item.title).join(", ")}.`;
}
