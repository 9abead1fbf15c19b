import {
  Area,
  AreaChart,
  CartesianGrid,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from "recharts";
import { axisProps, gridProps, valueOf, type ChartSeries } from "./chartStyle";
import { ChartTooltip } from "./ChartTooltip";
import { formatTime } from "./format";

interface LoadChartProps<T extends object> {
  /** Points with the time t in milliseconds and one 0..100 value per series. */
  data: readonly T[];
  series: readonly ChartSeries[];
  height?: number;
}

function pointTime(point: object): string {
  const t = valueOf(point, "t");
  return typeof t === "number" ? formatTime(t) : "–";
}

export function LoadChart<T extends object>({ data, series, height = 150 }: LoadChartProps<T>) {
  return (
    <ResponsiveContainer width="100%" height={height}>
      <AreaChart data={[...data]} margin={{ top: 6, right: 6, bottom: 6, left: -18 }}>
        <CartesianGrid {...gridProps} />
        <XAxis dataKey="t" hide />
        <YAxis domain={[0, 100]} ticks={[0, 50, 100]} interval={0} {...axisProps} />
        <Tooltip
          isAnimationActive={false}
          content={({ active, payload }) => (
            <ChartTooltip
              active={active}
              payload={payload}
              series={series}
              unit="%"
              digits={0}
              title={pointTime}
            />
          )}
        />
        {series.map((s) => (
          <Area
            key={s.key}
            dataKey={s.key}
            name={s.name}
            type="monotone"
            stroke={s.color}
            strokeWidth={2}
            fill={s.color}
            fillOpacity={0.1}
            dot={false}
            activeDot={false}
            isAnimationActive={false}
            connectNulls={false}
          />
        ))}
      </AreaChart>
    </ResponsiveContainer>
  );
}
