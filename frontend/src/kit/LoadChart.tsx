import { ChartFrame, Grid, ValueAxis, type Plot } from "./ChartFrame";
import {
  areaPath,
  linearScale,
  monotonePath,
  nearestIndex,
  pointPlaces,
  runs,
  type Pt,
} from "./chartGeometry";
import { valueOf, type ChartSeries } from "./chartStyle";
import { formatTime } from "./format";

interface LoadChartProps<T extends object> {
  /** Points with the time t in milliseconds and one 0..100 value per series. */
  data: readonly T[];
  series: readonly ChartSeries[];
  height?: number;
}

const ticks = [0, 50, 100];

function pointTime(point: object): string {
  const t = valueOf(point, "t");
  return typeof t === "number" ? formatTime(t) : "–";
}

export function loadPlot(width: number, height: number): Plot {
  return { left: 42, top: 6, right: width - 6, bottom: height - 6 };
}

export interface LoadShape {
  key: string;
  color: string;
  /** Each unbroken stretch of values: its curve and the area beneath it. */
  curves: { line: string; area: string }[];
  /** Values with a gap on both sides, drawn as a dot. */
  dots: Pt[];
}

/** The curves of every series over evenly spaced points, broken where a value is missing. */
export function loadShapes(
  data: readonly object[],
  series: readonly ChartSeries[],
  plot: Plot,
): LoadShape[] {
  const x = pointPlaces(data.length, plot.left, plot.right);
  const y = linearScale(0, 100, plot.bottom, plot.top);
  return series.map((s) => {
    const values = data.map((point) => valueOf(point, s.key) as number);
    const shape: LoadShape = { key: s.key, color: s.color, curves: [], dots: [] };
    for (const run of runs(values)) {
      const points = run.map((i) => ({ x: x[i] ?? 0, y: y(values[i] ?? 0) }));
      if (points.length === 1) {
        shape.dots.push(...points);
      } else {
        const line = monotonePath(points);
        shape.curves.push({ line, area: areaPath(line, points, plot.bottom) });
      }
    }
    return shape;
  });
}

export function LoadChart<T extends object>({ data, series, height = 150 }: LoadChartProps<T>) {
  const y = linearScale(0, 100, height - 6, 6);
  return (
    <ChartFrame
      data={data}
      height={height}
      series={series}
      unit="%"
      digits={0}
      title={pointTime}
      pick={(px, py, width) => {
        const plot = loadPlot(width, height);
        if (px < plot.left || px > plot.right || py < plot.top || py > plot.bottom) return -1;
        return nearestIndex(pointPlaces(data.length, plot.left, plot.right), px);
      }}
      draw={(width, hovered) => {
        const plot = loadPlot(width, height);
        const cursor = pointPlaces(data.length, plot.left, plot.right)[hovered];
        return (
          <>
            <Grid plot={plot} ys={ticks.map(y)} />
            <ValueAxis plot={plot} ticks={ticks.map((t) => [y(t), String(t)])} />
            {cursor !== undefined && (
              <line
                x1={cursor}
                x2={cursor}
                y1={plot.top}
                y2={plot.bottom}
                style={{ stroke: "var(--c-muted)", strokeOpacity: 0.6 }}
              />
            )}
            {loadShapes(data, series, plot).map((shape) => (
              <g key={shape.key} style={{ stroke: shape.color, fill: shape.color }}>
                {/* Keyed by place: a new point changes every curve's path, and a path that
                    stays in the document only gets its new shape instead of being made anew. */}
                {shape.curves.map((c, index) => (
                  <g key={index}>
                    <path d={c.area} style={{ stroke: "none", fillOpacity: 0.1 }} />
                    <path d={c.line} style={{ fill: "none", strokeWidth: 2 }} />
                  </g>
                ))}
                {shape.dots.map((d, index) => (
                  <circle key={index} cx={d.x} cy={d.y} r={3} style={{ strokeWidth: 2 }} />
                ))}
              </g>
            ))}
          </>
        );
      }}
    />
  );
}
