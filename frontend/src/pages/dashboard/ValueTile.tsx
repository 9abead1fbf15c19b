import { memo } from "react";
import { formatNumber, LiveLine, LiveText } from "../../kit";

interface ValueTileProps {
  label: string;
  value: number | null | undefined;
  unit?: string;
  /** Why the value is missing; the tooltip of "Nicht verfügbar". */
  reason?: string | null | undefined;
}

function missing(value: number | null | undefined): value is null | undefined {
  return value === null || value === undefined || Number.isNaN(value);
}

/** The text the tile shows for a value; a tick that leaves it as it was redraws nothing. */
function shown(value: number | null | undefined): string | null {
  return missing(value) ? null : formatNumber(value);
}

function sameTile(a: ValueTileProps, b: ValueTileProps): boolean {
  return (
    a.label === b.label &&
    a.unit === b.unit &&
    a.reason === b.reason &&
    shown(a.value) === shown(b.value)
  );
}

/** A label over one large whole number with its unit, or "Nicht verfügbar". */
export const ValueTile = memo(function ValueTile({ label, value, unit, reason }: ValueTileProps) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5 rounded-xl border border-border/70 bg-background/30 px-2.5 py-2">
      <span className="text-[12.5px] leading-snug text-muted">{label}</span>
      {missing(value) ? (
        <span className="leading-snug" title={reason ?? undefined}>
          Nicht verfügbar
        </span>
      ) : (
        // The number's line height (24 px × 1.25); the unit never wraps under it.
        <LiveLine height={30} className="flex items-baseline gap-1">
          <span className="font-display text-[24px] leading-tight font-semibold tabular-nums">
            <LiveText>{formatNumber(value)}</LiveText>
          </span>
          {unit !== undefined && (
            <span className="text-[12.5px] whitespace-nowrap text-muted">{unit}</span>
          )}
        </LiveLine>
      )}
    </div>
  );
}, sameTile);
