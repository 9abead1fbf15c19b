import { BaseAxis, ChartFrame, Grid, ValueAxis, type Plot } from "./ChartFrame";
import {
  drawable,
  linePath,
  linearScale,
  nearestIndex,
  spacedTicks,
  valueAxis,
  type Pt,
} from "./chartGeometry";
import { valueOf, type ChartSeries } from "./chartStyle";
import { formatNumber } from "./format";

interface TimeChartProps<T extends object> {
  /** Points with the time t in seconds and one value per series. */
  data: readonly T[];
  series: readonly ChartSeries[];
  unit: string;
  digits?: number;
  height?: number;
}

function secondsTitle(point: object): string {
  const t = valueOf(point, "t");
  return `${formatNumber(typeof t === "number" ? t : null, 1)} s`;
}

const secondsLabel = (t: number) => `${formatNumber(t)} s`;
// About the width of a 12 px label, so neighbouring labels keep their distance.
const labelWidth = (text: string) => text.length * 7;

export interface TimeLayout {
  plot: Plot;
  /** The pixel place of each record on the time axis; NaN for a record without a time. */
  places: number[];
  timeTicks: [number, string][];
  valueTicks: [number, string][];
  /** One line per series, joined across missing values; a lone value is a dot. */
  lines: { key: string; color: string; path: string; dot: Pt | null }[];
}

export function timeLayout(
  data: readonly object[],
  series: readonly ChartSeries[],
  width: number,
  height: number,
): TimeLayout {
  const plot = { left: 52, top: 6, right: width - 12, bottom: height - 30 };
  const times = data.map((point) => valueOf(point, "t"));
  const known = times.filter(drawable);
  const first = Math.min(...known);
  const last = Math.max(...known);
  const x = linearScale(first, last, plot.left, plot.right);
  const places = times.map((t) => (drawable(t) ? x(t) : NaN));

  const values = series.flatMap((s) => data.map((p) => valueOf(p, s.key)).filter(drawable));
  const axis = valueAxis(values);
  const y = linearScale(axis.from, axis.to, plot.bottom, plot.top);

  const lines = series.map((s) => {
    const points = data.flatMap((point, i) => {
      const value = valueOf(point, s.key);
      const place = places[i] ?? NaN;
      return drawable(value) && drawable(place) ? [{ x: place, y: y(value) }] : [];
    });
    return {
      key: s.key,
      color: s.color,
      path: points.length > 1 ? linePath(points) : "",
      dot: points.length === 1 ? (points[0] ?? null) : null,
    };
  });
  const timeTicks = known.length
    ? spacedTicks(first, last, plot.right - plot.left, (t) => labelWidth(secondsLabel(t)))
    : [];
  return {
    plot,
    places,
    timeTicks: timeTicks.map((t) => [x(t), secondsLabel(t)]),
    valueTicks: axis.ticks.map((v) => [y(v), formatNumber(v)]),
    lines,
  };
}

export function TimeChart<T extends object>({
  data,
  series,
  unit,
  digits = 1,
  height = 230,
}: TimeChartProps<T>) {
  return (
    <ChartFrame
      data={data}
      height={height}
      series={series}
      unit={unit}
      digits={digits}
      title={secondsTitle}
      pick={(px, py, width) => {
        const { plot, places } = timeLayout(data, series, width, height);
        if (px < plot.left || px > plot.right || py < plot.top || py > plot.bottom) return -1;
        return nearestIndex(places, px);
      }}
      draw={(width, hovered) => {
        const { plot, places, timeTicks, valueTicks, lines } = timeLayout(
          data,
          series,
          width,
          height,
        );
        const cursor = places[hovered];
        return (
          <>
            <Grid plot={plot} ys={valueTicks.map(([y]) => y)} />
            <ValueAxis plot={plot} ticks={valueTicks} />
            <BaseAxis plot={plot} ticks={timeTicks} />
            {cursor !== undefined && drawable(cursor) && (
              <line
                x1={cursor}
                x2={cursor}
                y1={plot.top}
                y2={plot.bottom}
                style={{ stroke: "var(--c-muted)", strokeOpacity: 0.6 }}
              />
            )}
            {lines.map((line) => (
              <g key={line.key} style={{ stroke: line.color, strokeWidth: 2 }}>
                {line.path && <path d={line.path} style={{ fill: "none" }} />}
                {line.dot && (
                  <circle cx={line.dot.x} cy={line.dot.y} r={3} style={{ fill: line.color }} />
                )}
              </g>
            ))}
          </>
        );
      }}
    />
  );
}
