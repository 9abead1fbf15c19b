import { BaseAxis, ChartFrame, Grid, ValueAxis, type Plot } from "./ChartFrame";
import { barPlaces, drawable, linearScale, roundedTopBar, valueAxis } from "./chartGeometry";
import { valueOf, type ChartSeries } from "./chartStyle";
import { formatNumber } from "./format";

interface FpsBarChartProps<T extends object> {
  /** One group per record, named by its field name. */
  data: readonly T[];
  series: readonly ChartSeries[];
  height?: number;
}

function groupName(point: object): string {
  const name = valueOf(point, "name");
  return typeof name === "string" ? name : "";
}

export interface BarLayout {
  plot: Plot;
  band: number;
  nameTicks: [number, string][];
  valueTicks: [number, string][];
  /** Every drawn bar; a record without a value for a series leaves its place empty. */
  bars: { key: string; color: string; path: string }[];
}

export function barLayout(
  data: readonly object[],
  series: readonly ChartSeries[],
  width: number,
  height: number,
): BarLayout {
  const plot = { left: 48, top: 6, right: width - 6, bottom: height - 30 };
  const band = data.length ? (plot.right - plot.left) / data.length : 0;
  const axis = valueAxis(
    series.flatMap((s) => data.map((p) => valueOf(p, s.key)).filter(drawable)),
  );
  const y = linearScale(axis.from, axis.to, plot.bottom, plot.top);
  const places = barPlaces(band, series.length);
  const bars = data.flatMap((point, group) =>
    series.flatMap((s, i) => {
      const value = valueOf(point, s.key);
      const place = places[i];
      if (!drawable(value) || !place) return [];
      const x = plot.left + band * group + place.offset;
      const top = Math.min(y(value), y(0));
      const path = roundedTopBar(x, top, place.size, Math.abs(y(0) - y(value)));
      return [{ key: `${String(group)} ${s.key}`, color: s.color, path }];
    }),
  );
  return {
    plot,
    band,
    nameTicks: data.map((point, i) => [plot.left + band * (i + 0.5), groupName(point)]),
    valueTicks: axis.ticks.map((v) => [y(v), formatNumber(v)]),
    bars,
  };
}

export function FpsBarChart<T extends object>({ data, series, height = 230 }: FpsBarChartProps<T>) {
  return (
    <ChartFrame
      data={data}
      height={height}
      series={series}
      unit="FPS"
      digits={1}
      title={groupName}
      pick={(px, py, width) => {
        const { plot, band } = barLayout(data, series, width, height);
        if (px < plot.left || px >= plot.right || py < plot.top || py > plot.bottom) return -1;
        return Math.floor((px - plot.left) / band);
      }}
      draw={(width, hovered) => {
        const { plot, band, nameTicks, valueTicks, bars } = barLayout(data, series, width, height);
        return (
          <>
            <Grid plot={plot} ys={valueTicks.map(([y]) => y)} />
            {hovered >= 0 && (
              <rect
                x={plot.left + band * hovered}
                y={plot.top}
                width={band}
                height={plot.bottom - plot.top}
                style={{ fill: "var(--c-hover)", fillOpacity: 0.5 }}
              />
            )}
            <ValueAxis plot={plot} ticks={valueTicks} />
            <BaseAxis plot={plot} ticks={nameTicks} />
            {bars.map((bar) => (
              <path key={bar.key} d={bar.path} style={{ fill: bar.color }} />
            ))}
          </>
        );
      }}
    />
  );
}
