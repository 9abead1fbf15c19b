import { memo } from "react";

interface MeterProps {
  value: number | null | undefined;
  label: string;
}

export function meterPercent(value: number | null | undefined): number {
  if (value === null || value === undefined || Number.isNaN(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

// The bar's width in tenths of a percent, less than a pixel on any track: a tick that moves a
// value by less leaves the bar as it is.
function barPercent(value: number | null | undefined): number {
  return Math.round(meterPercent(value) * 10) / 10;
}

function sameMeter(a: MeterProps, b: MeterProps): boolean {
  return a.label === b.label && barPercent(a.value) === barPercent(b.value);
}

/**
 * A bar from 0 to 100. It follows its value without a transition: the values come with every tick,
 * and animating them repainted the page for several frames each time.
 */
export const Meter = memo(function Meter({ value, label }: MeterProps) {
  const percent = barPercent(value);
  return (
    <div
      role="meter"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(percent)}
      className="h-2 w-full overflow-hidden rounded-full bg-border/60"
    >
      <div
        className={`h-full rounded-full ${
          percent > 90 ? "bg-warn" : "bg-linear-to-r from-primary to-accent"
        }`}
        style={{ width: `${String(percent)}%` }}
      />
    </div>
  );
}, sameMeter);
