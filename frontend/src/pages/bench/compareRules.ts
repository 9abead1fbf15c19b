// How two sets of runs are set against each other: the side means, the rows and their difference,
// the groups by profile and which runs or groups a comparison starts with.
import { formatNumber, type SelectOption } from "../../kit";
import type { Benchmark, Sample } from "../../records";
import { meanOf, statRows, type StatRow } from "./benchRules";

/** Which way a value gets better; load and temperatures have none. */
export type Better = "higher" | "lower" | null;

export interface CompareRow {
  label: string;
  unit: string;
  digits: number;
  better: Better;
  /** The side's value over its runs. */
  side: (runs: readonly Benchmark[]) => number | null;
}

type SampleKey = Exclude<keyof Sample, "t">;

/** Each run's samples are averaged first, so a long run weighs no more than a short one. */
function sampleMean(key: SampleKey) {
  return (runs: readonly Benchmark[]) =>
    meanOf(runs.map((run) => meanOf(run.samples.map((s) => s[key]))));
}

function statRow(row: StatRow): CompareRow {
  return {
    label: row.label,
    unit: row.unit,
    digits: row.digits,
    // Frame rates get better upwards, frame times downwards.
    better: row.unit === " ms" ? "lower" : "higher",
    side: (runs) => meanOf(runs.map((run) => run.stats[row.key])),
  };
}

export const compareRows: readonly CompareRow[] = [
  ...statRows.filter((row) => row.key !== "frames").map(statRow),
  { label: "CPU-Last", unit: " %", digits: 0, better: null, side: sampleMean("cpu") },
  { label: "GPU-Last", unit: " %", digits: 0, better: null, side: sampleMean("gpu") },
  { label: "RAM", unit: " GB", digits: 1, better: null, side: sampleMean("ramGb") },
  { label: "CPU-Temperatur", unit: " °C", digits: 0, better: null, side: sampleMean("cpuTemp") },
  { label: "GPU-Temperatur", unit: " °C", digits: 0, better: null, side: sampleMean("gpuTemp") },
];

export interface CompareLine extends Omit<CompareRow, "side"> {
  a: number | null;
  b: number | null;
}

/** The rows with both sides' values; a row that neither side has is left out. */
export function compareLines(a: readonly Benchmark[], b: readonly Benchmark[]): CompareLine[] {
  return compareRows.flatMap(({ side, ...row }) => {
    const line = { ...row, a: side(a), b: side(b) };
    return line.a === null && line.b === null ? [] : [line];
  });
}

/** The FPS groups of the bar chart: the three frame-rate rows that either side has. */
export function fpsBars(lines: readonly CompareLine[]) {
  const names = new Set(statRows.slice(0, 3).map((row) => row.label));
  return lines
    .filter((line) => names.has(line.label))
    .map((line) => ({ name: line.label, a: line.a, b: line.b }));
}

export function valueText(value: number | null, unit: string, digits: number): string {
  return value === null ? formatNumber(value) : formatNumber(value, digits) + unit;
}

/** B against the baseline A in percent; none without both or with a baseline of 0. */
export function difference(a: number | null, b: number | null): number | null {
  if (a === null || a === 0 || b === null) return null;
  return (100 * (b - a)) / a;
}

export function differenceText(diff: number | null): string {
  if (diff === null) return "–";
  return `${diff > 0 ? "+" : ""}${formatNumber(diff, 1)} %`;
}

// 100 × (9.8 − 10) / 10 comes out a hair below 2; such a difference still counts as 2 %.
const colouredFrom = 2 - 1e-9;

/** ok or bad for a change of at least 2 % in a row that has a better direction, else none. */
export function differenceTone(diff: number | null, better: Better): "ok" | "bad" | null {
  if (diff === null || better === null || Math.abs(diff) < colouredFrom) return null;
  return diff > 0 === (better === "higher") ? "ok" : "bad";
}

/** More than one game among the runs of both sides. */
export function mixedGames(a: readonly Benchmark[], b: readonly Benchmark[]): boolean {
  return new Set([...a, ...b].map((run) => run.game)).size > 1;
}

export function runOptions(list: readonly Benchmark[]): SelectOption<string>[] {
  return list.map((run) => [
    run.id,
    run.profileName ? `${run.name}, ${run.profileName}` : run.name,
  ]);
}

/**
 * The two runs compared: A starts at the second run (the one before the newest), B at the newest;
 * a chosen run that is gone falls back to the newest. null means not chosen yet.
 */
export function chosenRuns(
  list: readonly Benchmark[],
  a: string | null,
  b: string | null,
): [Benchmark, Benchmark] | null {
  const [first, second] = list;
  if (!first || !second) return null;
  const pick = (id: string | null, start: Benchmark) =>
    id === null ? start : (list.find((run) => run.id === id) ?? first);
  return [pick(a, second), pick(b, first)];
}

export const unprofiled = "Ohne Profil";

export interface ProfileGroup {
  name: string;
  runs: Benchmark[];
}

/** Runs by profile name, those without one under "Ohne Profil", in order of first appearance. */
export function profileGroups(list: readonly Benchmark[]): ProfileGroup[] {
  const groups = new Map<string, Benchmark[]>();
  for (const run of list) {
    const name = run.profileName || unprofiled;
    const runs = groups.get(name);
    if (runs) runs.push(run);
    else groups.set(name, [run]);
  }
  return [...groups].map(([name, runs]) => ({ name, runs }));
}

export function groupOptions(groups: readonly ProfileGroup[]): SelectOption<string>[] {
  // "1 Messungen" too: the option reads the same for every count.
  return groups.map((g) => [g.name, `${g.name} (${String(g.runs.length)} Messungen)`]);
}

/**
 * The two groups compared: A starts at "Ohne Profil" when there are such runs, else at the first
 * group, B at the first group other than A; a chosen group that is gone counts as not chosen.
 */
export function chosenGroups(
  groups: readonly ProfileGroup[],
  a: string | null,
  b: string | null,
): [ProfileGroup, ProfileGroup] | null {
  if (groups.length < 2) return null;
  const find = (name: string | null) => groups.find((g) => g.name === name);
  const sideA = find(a) ?? find(unprofiled) ?? groups[0];
  const sideB = find(b) ?? groups.find((g) => g !== sideA);
  return sideA && sideB ? [sideA, sideB] : null;
}
