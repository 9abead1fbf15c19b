import { valueOf, type ChartSeries } from "./chartStyle";
import { formatNumber } from "./format";

export interface ChartTooltipProps {
  /** The data record under the pointer; nothing shows without one. */
  point: object | null;
  series: readonly ChartSeries[];
  unit: string;
  digits: number;
  /** The heading of the hovered point, from its data record. */
  title: (point: object) => string;
}

export function ChartTooltip({ point, series, unit, digits, title }: ChartTooltipProps) {
  if (!point) return null;
  const lines = series.flatMap((s) => {
    const value = valueOf(point, s.key);
    return typeof value === "number" && Number.isFinite(value) ? [{ s, value }] : [];
  });
  return (
    <div className="rounded-[10px] border border-border bg-card px-3 py-2 text-[13px] shadow-lg">
      <div className="mb-1 text-muted">{title(point)}</div>
      {lines.map(({ s, value }) => (
        <div key={s.key} className="flex items-center gap-2">
          <span
            aria-hidden="true"
            className="h-1 w-3 rounded-full"
            style={{ background: s.color }}
          />
          <span>{s.name}</span>
          <span className="ml-auto pl-3 font-medium tabular-nums">
            {formatNumber(value, digits)} {unit}
          </span>
        </div>
      ))}
    </div>
  );
}
