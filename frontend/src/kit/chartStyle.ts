// What the three charts share: grid, axes and the series description.

export interface ChartSeries {
  /** The data field that holds the series' values. */
  key: string;
  name: string;
  /** A CSS colour, normally var(--c-series1) or var(--c-series2). */
  color: string;
}

export const gridProps = {
  vertical: false,
  stroke: "var(--c-border)",
  strokeOpacity: 0.45,
} as const;

export const axisProps = {
  tick: { fill: "var(--c-muted)", fontSize: 12 },
  axisLine: { stroke: "var(--c-border)" },
  tickLine: false,
} as const;

/** The data record behind a tooltip entry, when recharts hands one over. */
export function pointOf(payload: readonly { payload?: unknown }[] | undefined): object | null {
  const point = payload?.[0]?.payload;
  return typeof point === "object" && point !== null ? point : null;
}

export function valueOf(point: object, key: string): unknown {
  return (point as Record<string, unknown>)[key];
}
