import {
  CartesianGrid,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { axisProps, gridProps, valueOf, type ChartSeries } from "./chartStyle";
import { ChartTooltip } from "./ChartTooltip";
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

export function TimeChart<T extends object>({
  data,
  series,
  unit,
  digits = 1,
  height = 230,
}: TimeChartProps<T>) {
  return (
    <ResponsiveContainer width="100%" height={height}>
      <LineChart data={[...data]} margin={{ top: 6, right: 12, bottom: 0, left: 0 }}>
        <CartesianGrid {...gridProps} />
        <XAxis
          dataKey="t"
          type="number"
          domain={["dataMin", "dataMax"]}
          tickFormatter={(t: number) => `${formatNumber(t)} s`}
          minTickGap={40}
          {...axisProps}
        />
        <YAxis width={52} tickFormatter={(v: number) => formatNumber(v)} {...axisProps} />
        <Tooltip
          isAnimationActive={false}
          content={({ active, payload }) => (
            <ChartTooltip
              active={active}
              payload={payload}
              series={series}
              unit={unit}
              digits={digits}
              title={secondsTitle}
            />
          )}
        />
        {series.map((s) => (
          <Line
            key={s.key}
            dataKey={s.key}
            name={s.name}
            type="linear"
            stroke={s.color}
            strokeWidth={2}
            dot={false}
            activeDot={false}
            isAnimationActive={false}
            connectNulls
          />
        ))}
      </LineChart>
    </ResponsiveContainer>
  );
}
