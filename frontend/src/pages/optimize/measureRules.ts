import type { MeasureStatus } from "../../records";

/** How a measure's card shows its switch, its explanation line and its undo button. */
export interface MeasureControls {
  switchDisabled: boolean;
  /** Optimised before the program touched it: nothing to undo. */
  alreadyBefore: boolean;
  showUndo: boolean;
  undoDisabled: boolean;
}

export function measureControls(m: MeasureStatus): MeasureControls {
  const alreadyBefore = m.optimized && !m.changed && !m.byProfile;
  return {
    // Off is only reachable for a change the program made; a profile's change is the profile's.
    switchDisabled: m.unavailable !== null || m.byProfile || (m.optimized && !m.changed),
    alreadyBefore,
    showUndo: m.changed && m.open === null,
    undoDisabled: m.byProfile,
  };
}

export const alreadyBeforeText =
  "Dieser Wert war schon vor Pelvaro so eingestellt. Deshalb gibt es hier nichts rückgängig zu machen.";

const emptyNotes: Partial<Record<string, string>> = {
  background:
    "Hintergrundprogramme steuerst du je Profil über Programmregeln. Unter „Prozesse“ siehst du, was gerade Leistung kostet.",
  ram: "Hier gibt es bewusst keine Maßnahme. „RAM-Cleaner“ und geänderte Auslagerungsdateien bringen unter Windows 11 nichts oder schaden. Was hilft, ist das Beenden großer Programme über ein Profil.",
  disk: "Hier gibt es bewusst keine Maßnahme. Windows pflegt SSDs mit TRIM selbst. Die Suchindizierung, die Datenträger belastet, findest du unter „Windows-Dienste“.",
  amd: "Es ist keine AMD-Grafikkarte eingebaut.",
  nvidia: "Es ist keine NVIDIA-Grafikkarte eingebaut.",
};

/** Why a category has no measure on this PC. */
export function emptyCategoryNote(category: string): string {
  return (
    emptyNotes[category] ??
    "Für diese Kategorie gibt es auf diesem PC keine Maßnahme, die Pelvaro für sinnvoll und sicher hält."
  );
}

/** The "Aktuell" line: the reading, its reason when the measure cannot be used, or a dash. */
export function currentText(m: MeasureStatus): string {
  if (m.unavailable !== null) return `Nicht verfügbar: ${m.unavailable}`;
  return m.current === "" ? "–" : m.current;
}
