// German number and date texts. Times are shown in the user's local time, which for this program
// is Europe/Berlin.

const dash = "–";
const zone = "Europe/Berlin";

const numberFormats = new Map<number, Intl.NumberFormat>();

function numberFormat(digits: number): Intl.NumberFormat {
  let format = numberFormats.get(digits);
  if (!format) {
    format = new Intl.NumberFormat("de-DE", {
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
    });
    numberFormats.set(digits, format);
  }
  return format;
}

export function formatNumber(value: number | null | undefined, digits = 0): string {
  if (value === null || value === undefined || Number.isNaN(value)) return dash;
  return numberFormat(digits).format(value);
}

/** "1 Optimierung", "3 Optimierungen": a count with its noun in the fitting number. */
export function countText(count: number, one: string, many: string): string {
  return `${String(count)} ${count === 1 ? one : many}`;
}

const GiB = 2 ** 30;
const MiB = 2 ** 20;

export function formatGiB(bytes: number | null | undefined, digits = 1): string {
  if (bytes === null || bytes === undefined || Number.isNaN(bytes)) return dash;
  return `${formatNumber(bytes / GiB, digits)} GB`;
}

export function formatSize(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined || Number.isNaN(bytes)) return dash;
  if (bytes >= GiB) return formatGiB(bytes, 1);
  if (bytes >= MiB) return `${formatNumber(bytes / MiB)} MB`;
  return `${formatNumber(bytes / 1024)} KB`;
}

const dateTimeFormat = new Intl.DateTimeFormat("de-DE", {
  dateStyle: "medium",
  timeStyle: "short",
  timeZone: zone,
});
const dateFormat = new Intl.DateTimeFormat("de-DE", { dateStyle: "medium", timeZone: zone });
const timeFormat = new Intl.DateTimeFormat("de-DE", { timeStyle: "medium", timeZone: zone });

export type TimeLike = Date | string | number | null | undefined;

function toDate(time: TimeLike): Date | null {
  if (time === null || time === undefined || time === "") return null;
  const date = time instanceof Date ? time : new Date(time);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function formatDateTime(time: TimeLike): string {
  const date = toDate(time);
  return date ? dateTimeFormat.format(date) : dash;
}

export function formatDate(time: TimeLike): string {
  const date = toDate(time);
  return date ? dateFormat.format(date) : dash;
}

/** The time of day with seconds, as the load chart's tooltip shows it. */
export function formatTime(time: TimeLike): string {
  const date = toDate(time);
  return date ? timeFormat.format(date) : dash;
}

export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return "Unbekannter Fehler";
}
