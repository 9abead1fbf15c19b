import { Bar, BarChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { axisProps, gridProps, valueOf, type ChartSeries } from "./chartStyle";
import { ChartTooltip } from "./ChartTooltip";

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

export function FpsBarChart<T extends object>({ data, series, height = 230 }: FpsBarChartProps<T>) {
  return (
    <ResponsiveContainer width="100%" height={height}>
      <BarChart
        data={[...data]}
        barGap={2}
        barCategoryGap="28%"
        margin={{ top: 6, right: 6, bottom: 0, left: -12 }}
      >
        <CartesianGrid {...gridProps} />
        <XAxis dataKey="name" {...axisProps} />
        <YAxis {...axisProps} />
        <Tooltip
          isAnimationActive={false}
          cursor={{ fill: "var(--c-hover)", fillOpacity: 0.5 }}
          content={({ active, payload }) => (
            <ChartTooltip
              active={active}
              payload={payload}
              series={series}
              unit="FPS"
              digits={1}
              title={groupName}
            />
          )}
        />
        {series.map((s) => (
          <Bar
            key={s.key}
            dataKey={s.key}
            name={s.name}
            fill={s.color}
            maxBarSize={46}
            radius={[4, 4, 0, 0]}
            isAnimationActive={false}
          />
        ))}
      </BarChart>
    </ResponsiveContainer>
  );
}
