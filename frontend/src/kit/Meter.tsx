interface MeterProps {
  value: number | null | undefined;
  label: string;
}

export function meterPercent(value: number | null | undefined): number {
  if (value === null || value === undefined || Number.isNaN(value)) return 0;
  return Math.min(100, Math.max(0, value));
}

export function Meter({ value, label }: MeterProps) {
  const percent = meterPercent(value);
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
        className={`h-full rounded-full transition-[width] ${
          percent > 90 ? "bg-warn" : "bg-linear-to-r from-primary to-accent"
        }`}
        style={{ width: `${String(percent)}%` }}
      />
    </div>
  );
}
