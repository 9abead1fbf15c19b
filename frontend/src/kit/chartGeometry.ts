// The arithmetic behind the charts: scales, ticks, curves and bar places, kept apart from drawing
// so it can be checked by itself.

export interface Pt {
  x: number;
  y: number;
}

/** A value that a chart can draw; anything else is a gap. */
export function drawable(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/** A linear map from a value range onto a pixel range. */
export function linearScale(d0: number, d1: number, r0: number, r1: number) {
  const span = d1 - d0;
  return (value: number) => (span === 0 ? (r0 + r1) / 2 : r0 + ((value - d0) / span) * (r1 - r0));
}

/** Evenly spaced places of n points from first to last pixel; a single point sits in the middle. */
export function pointPlaces(n: number, r0: number, r1: number): number[] {
  if (n === 1) return [(r0 + r1) / 2];
  return Array.from({ length: n }, (_, i) => r0 + ((r1 - r0) * i) / (n - 1));
}

/** The runs of consecutive drawable values, as index lists; a gap ends a run. */
export function runs(values: readonly unknown[]): number[][] {
  const out: number[][] = [];
  let run: number[] = [];
  values.forEach((value, i) => {
    if (drawable(value)) {
      run.push(i);
    } else if (run.length > 0) {
      out.push(run);
      run = [];
    }
  });
  if (run.length > 0) out.push(run);
  return out;
}

// Two decimals are finer than a pixel and keep the path text short.
function n2(v: number): string {
  return String(Math.round(v * 100) / 100);
}

export function linePath(points: readonly Pt[]): string {
  return points.map((p, i) => `${i === 0 ? "M" : "L"}${n2(p.x)},${n2(p.y)}`).join("");
}

function sign(v: number): number {
  return v < 0 ? -1 : 1;
}

/**
 * A monotone cubic curve through the points (x rising): it never overshoots a value between two
 * points, so a load curve stays within 0..100 and flat stretches stay flat.
 */
export function monotonePath(points: readonly Pt[]): string {
  if (points.length < 3) return linePath(points);
  const n = points.length;
  const at = (i: number) => points[i] as Pt;
  const h = (i: number) => at(i + 1).x - at(i).x;
  const secant = (i: number) => (h(i) === 0 ? 0 : (at(i + 1).y - at(i).y) / h(i));
  const tangents = new Array<number>(n).fill(0);
  for (let i = 1; i < n - 1; i++) {
    const s0 = secant(i - 1);
    const s1 = secant(i);
    const p = (s0 * h(i) + s1 * h(i - 1)) / (h(i - 1) + h(i));
    tangents[i] =
      (sign(s0) + sign(s1)) * Math.min(Math.abs(s0), Math.abs(s1), 0.5 * Math.abs(p)) || 0;
  }
  // The ends take the tangent that makes the first and last piece a parabola.
  const end = (i: number, inner: number) => (h(i) ? (3 * secant(i) - inner) / 2 : inner);
  tangents[0] = end(0, tangents[1] ?? 0);
  tangents[n - 1] = end(n - 2, tangents[n - 2] ?? 0);
  let d = `M${n2(at(0).x)},${n2(at(0).y)}`;
  for (let i = 0; i < n - 1; i++) {
    const a = at(i);
    const b = at(i + 1);
    const dx = (b.x - a.x) / 3;
    d += `C${n2(a.x + dx)},${n2(a.y + dx * (tangents[i] ?? 0))},${n2(b.x - dx)},${n2(b.y - dx * (tangents[i + 1] ?? 0))},${n2(b.x)},${n2(b.y)}`;
  }
  return d;
}

/** The area under a curve path down to the base line, closed. */
export function areaPath(curve: string, points: readonly Pt[], baseY: number): string {
  const first = points[0];
  const last = points[points.length - 1];
  if (!first || !last) return "";
  return `${curve}L${n2(last.x)},${n2(baseY)}L${n2(first.x)},${n2(baseY)}Z`;
}

/** The smallest round step (1, 2, 2.5 or 5 times a power of ten) of at least `raw`. */
function niceStep(raw: number, minStep: number): number {
  if (!(raw > minStep)) return minStep;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const f of [1, 2, 2.5, 5, 10]) {
    const step = f * power;
    // A step of 2.5 would need a fraction digit where the labels show none.
    if (step >= raw && Number.isInteger(Number((step / minStep).toPrecision(12)))) return step;
  }
  return 10 * power;
}

export function stepTicks(from: number, to: number, step: number): number[] {
  const out: number[] = [];
  for (let i = Math.ceil(from / step - 1e-9); i * step <= to + step * 1e-9; i++) {
    // Multiplying keeps 0.1 + 0.2 style drift out of the labels.
    out.push(Number((i * step).toPrecision(12)));
  }
  return out;
}

/**
 * A value axis from 0 (or below, for negative values) up to a rounded top with about `count`
 * ticks; `minStep` keeps labels that show no fraction digits from repeating.
 */
export function valueAxis(values: readonly number[], count = 5, minStep = 1) {
  const lo = Math.min(0, ...values);
  const hi = Math.max(0, ...values);
  const step = niceStep((hi - lo) / (count - 1), minStep);
  const from = Math.floor(lo / step) * step;
  const to = Math.max(Math.ceil(hi / step) * step, from + step);
  return { from, to, ticks: stepTicks(from, to, step) };
}

/**
 * Ticks on a numeric axis from `from` to `to` over `pixels`: round steps, as many as fit with at
 * least `gap` pixels between the labels of width `labelWidth`.
 */
export function spacedTicks(
  from: number,
  to: number,
  pixels: number,
  labelWidth: (value: number) => number,
  gap = 40,
  minStep = 1,
): number[] {
  if (!(to > from) || pixels <= 0) return drawable(from) ? [from] : [];
  let step = niceStep((to - from) / 4, minStep);
  for (;;) {
    const ticks = stepTicks(from, to, step);
    const space = (step / (to - from)) * pixels;
    const widest = Math.max(...ticks.map(labelWidth));
    if (ticks.length <= 1 || space >= widest + gap) return ticks;
    step = niceStep(step * 1.01, minStep);
  }
}

/** The nearest of the sorted pixel places to x. */
export function nearestIndex(places: readonly number[], x: number): number {
  let best = -1;
  let distance = Infinity;
  places.forEach((p, i) => {
    const d = Math.abs(p - x);
    if (d < distance) {
      best = i;
      distance = d;
    }
  });
  return best;
}

export interface BarPlace {
  offset: number;
  size: number;
}

/**
 * The bars of one group within its band: `groupGapPercent` of the band stays free on either
 * side, `barGap` pixels between neighbours; a bar wider than `maxBar` is narrowed about its middle.
 */
export function barPlaces(
  band: number,
  bars: number,
  { barGap = 2, groupGapPercent = 28, maxBar = 46 } = {},
): BarPlace[] {
  if (bars < 1) return [];
  const side = (band * groupGapPercent) / 100;
  let gapPx = barGap;
  if (band - 2 * side - (bars - 1) * gapPx <= 0) gapPx = 0;
  let slot = (band - 2 * side - (bars - 1) * gapPx) / bars;
  if (slot > 1) slot = Math.floor(slot);
  const size = Math.min(slot, maxBar);
  return Array.from({ length: bars }, (_, i) => ({
    offset: side + (slot + gapPx) * i + (slot - size) / 2,
    size,
  }));
}

/** A bar standing on its base with rounded top corners. */
export function roundedTopBar(x: number, y: number, width: number, height: number, radius = 4) {
  if (width <= 0 || height <= 0) return "";
  const r = Math.min(radius, width / 2, height);
  const bottom = y + height;
  return (
    `M${n2(x)},${n2(bottom)}V${n2(y + r)}A${n2(r)},${n2(r)} 0 0 1 ${n2(x + r)},${n2(y)}` +
    `H${n2(x + width - r)}A${n2(r)},${n2(r)} 0 0 1 ${n2(x + width)},${n2(y + r)}V${n2(bottom)}Z`
  );
}
