// The profile page's fixed lists and the rules its editor and dialogs follow, free of React.
import { countText } from "../../kit/format";
import type {
  AutoMode,
  Behavior,
  Conflict,
  ImportPreview,
  ProcessEntry,
  Profile,
  ProgramRule,
} from "../../records";

export const kindLabels: Record<string, string> = {
  gaming: "Gaming",
  performance: "Leistung",
  streaming: "Streaming",
  desktop: "Desktop",
  custom: "Eigenes",
};

export function kindLabel(kind: string): string {
  return kindLabels[kind] ?? kind;
}

// What the editor offers when the program's lists are not known.
export const defaultKinds = ["gaming", "performance", "streaming", "desktop", "custom"];
export const defaultIcons = [
  "gamepad",
  "crosshair",
  "bolt",
  "broadcast",
  "desktop",
  "trophy",
  "shield",
  "rocket",
  "headset",
  "moon",
];

/** What the editor calls the icons a profile may carry. */
const iconLabels: Record<string, string> = {
  gamepad: "Gamepad",
  crosshair: "Fadenkreuz",
  bolt: "Blitz",
  broadcast: "Übertragung",
  desktop: "Desktop",
  trophy: "Pokal",
  shield: "Schild",
  rocket: "Rakete",
  headset: "Headset",
  moon: "Mond",
};

export function iconLabel(icon: string): string {
  return iconLabels[icon] ?? icon;
}

export const swatches = [
  "#8B5CF6",
  "#B794FF",
  "#EC4899",
  "#F97316",
  "#EAB308",
  "#22C55E",
  "#14B8A6",
  "#3B82F6",
] as const;

export const defaultColor = "#8B5CF6";

export const behaviorLabels: readonly (readonly [Behavior, string])[] = [
  ["close", "Beenden"],
  ["optional", "Optional beenden"],
  ["keep", "Geöffnet lassen"],
  ["start", "Starten"],
];

export const autoLabels: readonly (readonly [AutoMode, string])[] = [
  ["ask", "Nachfragen"],
  ["auto", "Automatisch aktivieren"],
  ["off", "Nichts tun"],
];

export const autoBadges: Record<AutoMode, string> = {
  off: "Nur von Hand",
  ask: "Fragt bei Spielstart",
  auto: "Startet automatisch",
};

/** What "Neues Profil" starts from. */
export function profileTemplate(): Profile {
  return {
    id: "",
    name: "",
    description: "",
    icon: "gamepad",
    color: defaultColor,
    kind: "gaming",
    priority: 0,
    games: [],
    measures: [],
    programs: [],
    auto: "ask",
    autoConsent: null,
    restoreOnExit: true,
    restartPrograms: true,
    createdAt: "",
    updatedAt: "",
  };
}

/** Only name and description leave a given consent standing; it covers everything else. */
export function keepsConsent(change: Partial<Profile>): boolean {
  return Object.keys(change).every((key) => key === "name" || key === "description");
}

export function sameExe(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

export function countEnabled(profile: Profile): number {
  return profile.measures.filter((m) => m.enabled).length;
}

/** The games with a new one at the end, or unchanged when its exe is there in any case. */
export function withGame(profile: Profile, name: string, exe: string): Profile {
  if (profile.games.some((g) => sameExe(g.exe, exe))) return profile;
  return { ...profile, games: [...profile.games, { name, exe }] };
}

export function withProgram(profile: Profile, name: string, exe: string): Profile {
  if (profile.programs.some((p) => sameExe(p.exe, exe))) return profile;
  return { ...profile, programs: [...profile.programs, { name, exe, behavior: "close" }] };
}

/** On replaces any entry of the measure by an enabled one at the end; off drops it. */
export function withMeasure(profile: Profile, id: string, on: boolean): Profile {
  const rest = profile.measures.filter((m) => m.id !== id);
  return { ...profile, measures: on ? [...rest, { id, enabled: true }] : rest };
}

export function measureOn(profile: Profile, id: string): boolean {
  return profile.measures.some((m) => m.id === id && m.enabled);
}

/** A program rule as the assign dialog stores it: any rule of the same exe gives way. */
export function withAssignedRule(profile: Profile, rule: ProgramRule): Profile {
  return {
    ...profile,
    programs: [...profile.programs.filter((p) => !sameExe(p.exe, rule.exe)), rule],
  };
}

/** The picker's list: each exe once (first wins), no protected ones, matching, biggest first. */
export function pickerEntries(processes: readonly ProcessEntry[], search: string): ProcessEntry[] {
  const seen = new Set<string>();
  const needle = search.toLowerCase();
  const shown: ProcessEntry[] = [];
  for (const process of processes) {
    const key = process.name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (process.class === "protected") continue;
    if (!`${process.app} ${process.name}`.toLowerCase().includes(needle)) continue;
    shown.push(process);
  }
  return shown.sort((a, b) => b.memory - a.memory);
}

export function initialChoices(previews: readonly ImportPreview[]): Conflict[] {
  return previews.map((p) => (p.identical ? "skip" : "copy"));
}

function profilesText(n: number, verb: string): string {
  return `${countText(n, "Profil", "Profile")} ${verb}`;
}

export const importButtonLabel = (n: number) => profilesText(n, "importieren");
export const exportButtonLabel = (n: number) => profilesText(n, "speichern");
export const importedToast = (n: number) => `${profilesText(n, "importiert")}.`;

/** The upper-case form of a colour, the form the editor stores and compares. */
export function upperColor(color: string): string {
  return color.toUpperCase();
}

export function programLabel(exe: string): string {
  return exe === "wsl" ? "Windows-Subsystem für Linux" : exe;
}
