/** value × 100 / total, or nothing when either is missing or the total is 0 (never NaN). */
export function share(
  value: number | null | undefined,
  total: number | null | undefined,
): number | null {
  if (value === null || value === undefined || total === null || total === undefined) return null;
  if (total === 0 || !Number.isFinite(value) || !Number.isFinite(total)) return null;
  return (value * 100) / total;
}
