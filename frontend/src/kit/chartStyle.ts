// What the three charts share: the series description and how a record's field is read.

export interface ChartSeries {
  /** The data field that holds the series' values. */
  key: string;
  name: string;
  /** A CSS colour, normally var(--c-series1) or var(--c-series2). */
  color: string;
}

export function valueOf(point: object, key: string): unknown {
  return (point as Record<string, unknown>)[key];
}
