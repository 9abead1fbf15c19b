// The rules of a run's detail and of its analysis result, apart from how they are drawn.
import { formatNumber, type ChartSeries } from "../../kit";
import type {
  AppUsage,
  AutostartEntry,
  Benchmark,
  ChartPoint,
  Conditions,
  Profile,
  Sample,
  Stats,
} from "../../records";
import { meanOf, statRows, type StatRow } from "./benchRules";

/** A statistic with its digits and unit, or a dash when the source could not give it. */
export function statText(stats: Stats, row: StatRow): string {
  const value = stats[row.key];
  return value === null ? "–" : `${formatNumber(value, row.digits)}${row.unit}`;
}

/** The grid of a run's figures: the rows that have a value, label and text. */
export function statGrid(stats: Stats): [label: string, text: string][] {
  return statRows
    .filter((row) => stats[row.key] !== null)
    .map((row) => [row.label, statText(stats, row)]);
}

/** The frame-time chart's records: the chart points as the time chart reads them. */
export function frameRows(points: readonly ChartPoint[]) {
  return points.map(([t, mean, max]) => ({ t, mean, max }));
}

export const frameSeries: readonly ChartSeries[] = [
  { key: "mean", name: "Mittelwert", color: "var(--c-series1)" },
  { key: "max", name: "Langsamster Frame", color: "var(--c-series2)" },
];

const colours = ["var(--c-series1)", "var(--c-series2)"];

/** Series named in order, coloured by their place: the first one always takes the first colour. */
function coloured(series: [key: string, name: string][]): ChartSeries[] {
  return series.map(([key, name], i) => ({ key, name, color: colours[i] ?? "var(--c-series2)" }));
}

/** CPU always, GPU only when some sample has a value for it. */
export function loadSeries(samples: readonly Sample[]): ChartSeries[] {
  const gpu = samples.some((s) => s.gpu !== null);
  return coloured(
    gpu
      ? [
          ["cpu", "CPU"],
          ["gpu", "GPU"],
        ]
      : [["cpu", "CPU"]],
  );
}

/** The temperatures some sample has; none leaves the section out. */
export function temperatureSeries(samples: readonly Sample[]): ChartSeries[] {
  const series: [string, string][] = [];
  if (samples.some((s) => s.cpuTemp !== null)) series.push(["cpuTemp", "CPU"]);
  if (samples.some((s) => s.gpuTemp !== null)) series.push(["gpuTemp", "GPU"]);
  return coloured(series);
}

export function ramText(samples: readonly Sample[]): string {
  return `RAM im Schnitt ${formatNumber(meanOf(samples.map((s) => s.ramGb)), 1)} GB`;
}

/** The test conditions as the detail lists them. */
export function conditionLines(c: Conditions): [label: string, value: string][] {
  // The runner leaves a text empty when the machine could not tell it.
  const text = (value: string) => (value.trim() === "" ? "–" : value);
  const listed = (items: readonly string[]) => (items.length > 0 ? items.join(", ") : "Keine");
  const gpu = c.driver.trim() !== "" ? `${text(c.gpu)}, Treiber ${c.driver}` : text(c.gpu);
  return [
    ["Windows", text(c.os)],
    ["CPU", text(c.cpu)],
    ["GPU", gpu],
    ["Energieplan", text(c.powerPlan)],
    ["Aktive Optimierungen", listed(c.measures)],
    ["Größte Hintergrundlast", listed(c.background)],
    ["Pelvaro", text(c.appVersion)],
  ];
}

/**
 * The profile choices: none, every profile, and the run's own profile when it has been deleted
 * since, so that the run keeps its link until the user picks something else.
 */
export function profileOptions(
  profiles: readonly Pick<Profile, "id" | "name">[],
  run: Pick<Benchmark, "profileId" | "profileName">,
): [id: string, label: string][] {
  const options: [string, string][] = [["", "Keinem Profil"]];
  for (const p of profiles) options.push([p.id, p.name]);
  if (run.profileId !== null && !profiles.some((p) => p.id === run.profileId))
    options.push([run.profileId, `${run.profileName ?? "–"} (gelöscht)`]);
  return options;
}

export interface DetailFields {
  name: string;
  notes: string;
  /** A profile id, or the empty text for none. */
  profile: string;
}

export function startFields(run: Benchmark): DetailFields {
  return { name: run.name, notes: run.notes, profile: run.profileId ?? "" };
}

/** Saving needs a name and some change against the stored run. */
export function canSave(fields: DetailFields, run: Benchmark): boolean {
  if (fields.name.trim() === "") return false;
  const stored = startFields(run);
  return (
    fields.name !== stored.name ||
    fields.notes !== stored.notes ||
    fields.profile !== stored.profile
  );
}

/** Programs the user may close; the game and Windows' own ones stay. */
export function isClosable(app: Pick<AppUsage, "class">): boolean {
  return app.class === "known" || app.class === "unknown";
}

export const shownAtFirst = 12;

/**
 * The programs the table shows, and whether the button that shows all of them (or only the
 * closable ones again) is offered.
 */
export function shownPrograms(
  apps: readonly AppUsage[],
  all: boolean,
): { shown: AppUsage[]; toggle: boolean } {
  const closable = apps.filter(isClosable);
  const toggle = closable.length > shownAtFirst || closable.length < apps.length;
  return { shown: all ? [...apps] : closable.slice(0, shownAtFirst), toggle };
}

/** What a bar's full length stands for: the largest average shown, at least one percent. */
export function barScale(shown: readonly AppUsage[]): number {
  return Math.max(1, ...shown.map((a) => a.cpuAvg));
}

/** A closable program that took 3 % or more on average is worth a look. */
export function isHeavy(app: AppUsage): boolean {
  return isClosable(app) && app.cpuAvg >= 3;
}

/** A name with only its letters and digits, lower-cased. */
export function reducedName(name: string): string {
  return name.toLowerCase().replace(/[^a-z0-9]/g, "");
}

/**
 * The autostart entry of a program: both reduced names have at least four characters and one
 * contains the other; entries the user cannot switch here (locked, or already off without the
 * program's doing) are passed over; the first fitting one counts.
 */
export function autostartFor<
  E extends Pick<AutostartEntry, "name" | "enabled" | "locked" | "changed">,
>(app: string, entries: readonly E[]): E | undefined {
  const program = reducedName(app);
  if (program.length < 4) return undefined;
  return entries.find((entry) => {
    if (entry.locked !== null || !(entry.enabled || entry.changed)) return false;
    const name = reducedName(entry.name);
    return name.length >= 4 && (name.includes(program) || program.includes(name));
  });
}

function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1).toLowerCase();
}

/** Whether a running process has the program's file name, in any case. */
export function isRunning(exe: string, processes: readonly { name: string }[]): boolean {
  const wanted = fileName(exe);
  return wanted !== "" && processes.some((p) => fileName(p.name) === wanted);
}

export function findingTone(tone: string): "warn" | "ok" | "accent" {
  return tone === "warn" || tone === "ok" ? tone : "accent";
}
