import { countText, type NoticeTone, type Tone } from "../../kit";
import type { PlanState, SessionReport } from "../../records";

/** Label and badge tone of each item status; any other status shows its own word, muted. */
export const statusLabels: Record<string, [label: string, tone: Tone]> = {
  applied: ["Ausgeführt", "ok"],
  restored: ["Zurückgesetzt", "ok"],
  kept: ["Belassen", "muted"],
  failed: ["Fehlgeschlagen", "bad"],
  conflict: ["Deine Entscheidung", "warn"],
  restore_failed: ["Nicht zurückgesetzt", "bad"],
  pending: ["Offen", "warn"],
};

export function statusLabel(status: string): [string, Tone] {
  return statusLabels[status] ?? [status, "muted"];
}

/** Labels of the plan states that need no change. */
export const planStateLabels: Record<Exclude<PlanState, "change">, [string, Tone]> = {
  already: ["Schon erreicht", "ok"],
  unavailable: ["Nicht verfügbar", "muted"],
  blocked: ["Geschützt", "muted"],
};

export function needsDecision(status: string): boolean {
  return status === "conflict" || status === "restore_failed";
}

/** The notice above a session report: decisions first, then failures, else all done. */
export function reportSummary(report: SessionReport): [NoticeTone, string] {
  const open = report.items.filter((item) => needsDecision(item.status)).length;
  if (open > 0)
    return [
      "warn",
      `${open === 1 ? "Ein Punkt braucht" : `${String(open)} Punkte brauchen`} deine Entscheidung, weil der Wert inzwischen anders ist als von Pelvaro gesetzt.`,
    ];
  const failed = report.items.filter((item) => item.status === "failed").length;
  if (failed > 0)
    return [
      "warn",
      `${failed === 1 ? "Ein Punkt konnte" : `${String(failed)} Punkte konnten`} nicht ausgeführt werden. Alles andere ist erledigt.`,
    ];
  return [
    "ok",
    report.session.status === "active"
      ? "Alle Änderungen sind ausgeführt und geprüft."
      : "Der vorherige Zustand ist wiederhergestellt.",
  ];
}

/** "1 Änderung ausführen", "3 Änderungen ausführen". */
export function executeLabel(count: number): string {
  return `${countText(count, "Änderung", "Änderungen")} ausführen`;
}
