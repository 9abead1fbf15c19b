// A plain decimal with a point. A comma is deliberately no decimal mark here: "12,7" would be
// ambiguous between 12.7 and 127, so it counts as no number and the field keeps its value.
const decimal = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/** The whole number a typed text stands for, clamped to min..max; the current value otherwise. */
export function committedNumber(text: string, current: number, min: number, max: number): number {
  const trimmed = text.trim();
  if (!decimal.test(trimmed)) return current;
  const rounded = Math.round(Number(trimmed));
  return Math.min(max, Math.max(min, rounded));
}
