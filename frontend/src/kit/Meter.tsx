import { memo, useLayoutEffect, useRef, useState } from "react";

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

// Bars waiting for their new width.
const waiting = new Map<HTMLElement, string>();

function setWidths() {
  // Reading a box lays out what changed so far; so first what changed before, then each bar alone.
  void document.body.getBoundingClientRect();
  for (const [bar, width] of waiting) {
    bar.style.width = width;
    void bar.getBoundingClientRect();
  }
  waiting.clear();
}

/**
 * A new width for a bar, set after the current task. WebKit lays out and repaints a bar that
 * changed alone, but when two bars, or a bar and a text, change in one layout it lays out the
 * dashboard's grids again and repaints every card; so each bar gets a layout of its own.
 */
function widthLater(bar: HTMLElement, width: string) {
  if (waiting.size === 0) setTimeout(setWidths, 0);
  waiting.set(bar, width);
}

/**
 * A bar from 0 to 100. It follows its value without a transition: the values come with every tick,
 * and animating them repainted the page for several frames each time.
 */
export const Meter = memo(function Meter({ value, label }: MeterProps) {
  const percent = barPercent(value);
  const bar = useRef<HTMLDivElement>(null);
  // The first width comes with the first paint; later ones follow through widthLater.
  const [first] = useState(percent);
  useLayoutEffect(() => {
    const width = `${String(percent)}%`;
    if (bar.current && bar.current.style.width !== width) widthLater(bar.current, width);
  }, [percent]);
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
        ref={bar}
        className={`h-full rounded-full ${
          percent > 90 ? "bg-warn" : "bg-linear-to-r from-primary to-accent"
        }`}
        style={{ width: `${String(first)}%` }}
      />
    </div>
  );
}, sameMeter);
