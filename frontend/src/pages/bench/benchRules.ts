// What the benchmarks page, a run's detail and the comparisons share: the sources' names, the
// statistics rows and the mean that skips missing values.
import type { Stats } from "../../records";

export const sourceLabels: Record<string, string> = {
  rtss: "RTSS",
  presentmon: "PresentMon",
  siege: "Siege-Benchmark",
  csv: "CSV-Import",
  analysis: "Systemanalyse",
};

/** The badge text of a run's source; an unknown source shows as it is stored. */
export function sourceLabel(source: string): string {
  return (Object.hasOwn(sourceLabels, source) ? sourceLabels[source] : undefined) ?? source;
}

export interface StatRow {
  label: string;
  key: keyof Stats;
  unit: string;
  digits: number;
}

export const statRows: readonly StatRow[] = [
  { label: "Ø FPS", key: "avgFps", unit: "", digits: 1 },
  { label: "1 % Low", key: "low1", unit: "", digits: 1 },
  { label: "0,1 % Low", key: "low01", unit: "", digits: 1 },
  { label: "Minimum", key: "minFps", unit: "", digits: 1 },
  { label: "Maximum", key: "maxFps", unit: "", digits: 1 },
  { label: "Ø Frametime", key: "frametimeAvg", unit: " ms", digits: 2 },
  { label: "99 % Frametime", key: "frametimeP99", unit: " ms", digits: 2 },
  { label: "Längster Frame", key: "longest", unit: " ms", digits: 1 },
  { label: "Frames", key: "frames", unit: "", digits: 0 },
];

/** The mean of the values that are there; null when none is. */
export function meanOf(values: readonly (number | null | undefined)[]): number | null {
  let sum = 0;
  let count = 0;
  for (const value of values) {
    if (value === null || value === undefined || !Number.isFinite(value)) continue;
    sum += value;
    count += 1;
  }
  return count ? sum / count : null;
}
