import { api } from "../../../api";
import type { Compatibility, Notes } from "../../../records";

export const releaseNoteSections: readonly (readonly [
  heading: string,
  key: "features" | "changes" | "fixes" | "knownIssues",
])[] = [
  ["Neue Funktionen", "features"],
  ["Änderungen", "changes"],
  ["Fehlerbehebungen", "fixes"],
  ["Bekannte Probleme", "knownIssues"],
];

export type NoteKey = (typeof releaseNoteSections)[number][1];
export type { Notes };

export const uninstallChoices: readonly { deleteData: boolean; title: string; text: string }[] = [
  {
    deleteData: false,
    title: "Profile und Einstellungen behalten",
    text: "Nach einer erneuten Installation ist alles wieder da.",
  },
  {
    deleteData: true,
    title: "Alles löschen",
    text: "Entfernt auch Profile, Einstellungen, Benchmarks, Protokoll und automatische Sicherungen. Das lässt sich nicht rückgängig machen.",
  },
];

/** A version can be installed once its database question is answered and no profile is active. */
export function installAllowed(
  compatibility: Compatibility | undefined,
  acceptOldDatabase: boolean,
  profileActive: boolean,
): boolean {
  if (!compatibility || profileActive) return false;
  if (compatibility.kind === "ok") return true;
  return compatibility.kind === "backup" && acceptOldDatabase;
}

/** One Windows change of the program that uninstalling would leave behind. */
export interface ProgramChange {
  id: string;
  title: string;
}

/** The measures, then the autostart entries, that the program changed and did not switch back. */
export async function collectProgramChanges(): Promise<ProgramChange[]> {
  const [measures, entries] = await Promise.all([api.measures(), api.autostartEntries()]);
  return [
    ...measures.measures.filter((m) => m.changed).map((m) => ({ id: m.id, title: m.title })),
    ...entries.filter((e) => e.changed).map((e) => ({ id: e.id, title: `Autostart: ${e.name}` })),
  ];
}
