import { formatNumber } from "../../kit";

interface ValueTileProps {
  label: string;
  value: number | null | undefined;
  unit?: string;
  /** Why the value is missing; the tooltip of "Nicht verfügbar". */
  reason?: string | null | undefined;
}

/** A label over one large whole number with its unit, or "Nicht verfügbar". */
export function ValueTile({ label, value, unit, reason }: ValueTileProps) {
  const missing = value === null || value === undefined || Number.isNaN(value);
  return (
    <div className="flex min-w-0 flex-col gap-0.5 rounded-xl border border-border/70 bg-background/30 px-2.5 py-2">
      <span className="text-[12.5px] leading-snug text-muted">{label}</span>
      {missing ? (
        <span className="leading-snug" title={reason ?? undefined}>
          Nicht verfügbar
        </span>
      ) : (
        <span className="flex items-baseline gap-1">
          <span className="font-display text-[24px] leading-tight font-semibold tabular-nums">
            {formatNumber(value)}
          </span>
          {unit !== undefined && <span className="text-[12.5px] text-muted">{unit}</span>}
        </span>
      )}
    </div>
  );
}
