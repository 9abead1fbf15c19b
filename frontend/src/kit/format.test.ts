import { describe, expect, it } from "vitest";
import {
  countText,
  errorText,
  formatDate,
  formatDateTime,
  formatGiB,
  formatNumber,
  formatSize,
  formatTime,
} from "./format";

const GiB = 2 ** 30;
const MiB = 2 ** 20;

describe("countText", () => {
  it.each([
    [0, "0 Optimierungen"],
    [1, "1 Optimierung"],
    [2, "2 Optimierungen"],
    [11, "11 Optimierungen"],
  ])("%s: %s", (count, text) => {
    expect(countText(count, "Optimierung", "Optimierungen")).toBe(text);
  });
});

describe("formatNumber", () => {
  it.each([
    [null, undefined, "–"],
    [undefined, undefined, "–"],
    [Number.NaN, 1, "–"],
    [1234.5, 1, "1.234,5"],
    [1234.5, undefined, "1.235"],
    [0, 2, "0,00"],
    [-3.14159, 2, "-3,14"],
    [1234567.891, 3, "1.234.567,891"],
    [2.5, 0, "3"],
    [0.1, 1, "0,1"],
  ])("%s with %s digits: %s", (value, digits, text) => {
    expect(formatNumber(value, digits)).toBe(text);
  });
});

describe("byte sizes", () => {
  it.each([
    [GiB, undefined, "1,0 GB"],
    [1.5 * GiB, 2, "1,50 GB"],
    [16 * GiB, 0, "16 GB"],
    [null, undefined, "–"],
  ])("formatGiB(%s, %s) is %s", (bytes, digits, text) => {
    expect(formatGiB(bytes, digits)).toBe(text);
  });

  it.each([
    [0, "0 KB"],
    [512, "1 KB"],
    [1024 * 1000, "1.000 KB"],
    [MiB - 1, "1.024 KB"],
    [MiB, "1 MB"],
    [1.5 * MiB, "2 MB"],
    [GiB - 1, "1.024 MB"],
    [GiB, "1,0 GB"],
    [2.25 * GiB, "2,3 GB"],
    [1024 * GiB, "1.024,0 GB"],
    [null, "–"],
  ])("formatSize(%s) is %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("dates and times in Berlin", () => {
  it.each([
    // Winter (UTC+1) and summer (UTC+2).
    ["2026-12-20T12:08:00Z", "20.12.2026, 13:08", "20.12.2026", "13:08:00"],
    ["2026-07-01T22:30:05Z", "02.07.2026, 00:30", "02.07.2026", "00:30:05"],
    [Date.UTC(2026, 0, 5, 7, 4), "05.01.2026, 08:04", "05.01.2026", "08:04:00"],
    [new Date(Date.UTC(2026, 2, 29, 1, 0)), "29.03.2026, 03:00", "29.03.2026", "03:00:00"],
  ])("%s", (time, dateTime, date, clock) => {
    expect(formatDateTime(time)).toBe(dateTime);
    expect(formatDate(time)).toBe(date);
    expect(formatTime(time)).toBe(clock);
  });

  it.each([["kein Datum"], [""], [null], [undefined], [Number.NaN], [new Date(Number.NaN)]])(
    "%j is no time",
    (time) => {
      expect(formatDateTime(time)).toBe("–");
      expect(formatDate(time)).toBe("–");
    },
  );
});

describe("errorText", () => {
  it.each([
    ["Die Datei ist zu groß.", "Die Datei ist zu groß."],
    ["", ""],
    [new Error("Zugriff verweigert"), "Zugriff verweigert"],
    [new TypeError("kaputt"), "kaputt"],
    [42, "Unbekannter Fehler"],
    [null, "Unbekannter Fehler"],
    [undefined, "Unbekannter Fehler"],
    [{ message: "kein Error" }, "Unbekannter Fehler"],
  ])("%j gives %j", (failure, text) => {
    expect(errorText(failure)).toBe(text);
  });
});
