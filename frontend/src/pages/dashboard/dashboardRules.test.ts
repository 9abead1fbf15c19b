import { describe, expect, it } from "vitest";
import { report, reportItem } from "../../app/testing";
import { formatGiB } from "../../kit";
import type { UpdateInfo } from "../../records";
import { profile } from "../profiles/testProfiles";
import {
  activeLook,
  activeSummary,
  chosenProfile,
  formatUptime,
  loadSeries,
  storageRows,
  toolBadge,
  toolName,
  updateLine,
} from "./dashboardRules";
import { disk, gpu, snapshot, tool } from "./testSnapshot";

const GiB = 2 ** 30;

describe("formatUptime", () => {
  it.each([
    [90_061, "1 T 1 Std."],
    [3_599, "0 Std. 59 Min."],
    [0, "0 Std. 0 Min."],
    [86_399, "23 Std. 59 Min."],
    [86_400, "1 T 0 Std."],
    [3 * 86_400 + 23 * 3_600 + 3_599.9, "3 T 23 Std."],
  ])("%d s reads %s", (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });
});

describe("loadSeries", () => {
  it.each([
    ["a GPU with a load", [gpu()], ["cpu", "gpu"]],
    ["a GPU without readings", [gpu({ usage: null, reason: "Kein Treiber." })], ["cpu"]],
    ["no GPU", [], ["cpu"]],
  ])("%s", (_, gpus, keys) => {
    expect(loadSeries(snapshot({ gpus })).map((s) => s.key)).toEqual(keys);
  });

  it("has only the CPU before the first snapshot", () => {
    expect(loadSeries(null).map((s) => s.key)).toEqual(["cpu"]);
  });
});

describe("storageRows", () => {
  it("lists the memory first, then drives over 1 GiB by mount, removable ones too", () => {
    const rows = storageRows(
      snapshot({
        disks: [
          disk("E:\\", 64 * GiB, 60 * GiB, "USB-Stick"),
          disk("D:\\", GiB, GiB / 2, "Klein"),
          { ...disk("C:\\", 500 * GiB, 120 * GiB, "System"), removable: true },
          disk("F:\\", 2 * GiB, GiB),
        ],
      }),
    );
    expect(rows.map((r) => r.name)).toEqual(["Arbeitsspeicher", "C: System", "E: USB-Stick", "F:"]);
    expect(rows[1]).toMatchObject({ used: 380 * GiB, free: 120 * GiB, total: 500 * GiB });
  });

  it("shows a 16 GiB machine with 5.5 GiB free as 6 GB free of 16 GB", () => {
    const [memory] = storageRows(snapshot({ memoryTotal: 16 * GiB, memoryUsed: 10.5 * GiB }));
    expect(memory && [formatGiB(memory.free, 0), formatGiB(memory.total, 0)]).toEqual([
      "6 GB",
      "16 GB",
    ]);
  });
});

describe("the active profile card", () => {
  const active = report("active", [
    reportItem(1, "applied"),
    reportItem(2, "applied"),
    reportItem(3, "failed"),
  ]);

  it.each([
    [
      "games and restore at game end",
      profile({ games: [{ name: "CS2", exe: "cs2.exe" }], restoreOnExit: true }),
      "2 Änderungen aktiv. Wird nach Spielende automatisch zurückgesetzt.",
    ],
    [
      "games without restore at game end",
      profile({ games: [{ name: "CS2", exe: "cs2.exe" }], restoreOnExit: false }),
      "2 Änderungen aktiv. Wird erst auf Knopfdruck zurückgesetzt.",
    ],
    [
      "no games",
      profile({ restoreOnExit: true }),
      "2 Änderungen aktiv. Wird erst auf Knopfdruck zurückgesetzt.",
    ],
    ["a deleted profile", undefined, "2 Änderungen aktiv. Wird erst auf Knopfdruck zurückgesetzt."],
  ])("with %s", (_, stored, text) => {
    expect(activeSummary(active, stored)).toBe(text);
  });

  it.each([
    [0, "0 Änderungen aktiv."],
    [1, "1 Änderung aktiv."],
  ])("counts %d changes in the fitting number", (applied, start) => {
    const items = Array.from({ length: applied }, (_, i) => reportItem(i + 1, "applied"));
    expect(activeSummary(report("active", items), undefined)).toBe(
      `${start} Wird erst auf Knopfdruck zurückgesetzt.`,
    );
  });

  it("draws a deleted profile with the gamepad in violet", () => {
    expect(activeLook(undefined)).toEqual({ icon: "gamepad", color: "#8b5cf6" });
    expect(activeLook(profile({ icon: "rocket", color: "#22C55E" }))).toEqual({
      icon: "rocket",
      color: "#22C55E",
    });
  });

  it("falls back to the first profile when the choice is gone", () => {
    const profiles = [profile({ id: "a" }), profile({ id: "b" })];
    expect(chosenProfile(profiles, "b")).toBe("b");
    expect(chosenProfile(profiles, "gone")).toBe("a");
    expect(chosenProfile(profiles, "")).toBe("a");
    expect(chosenProfile([], "b")).toBe("");
  });
});

describe("analysis programs", () => {
  it.each([
    [{ installed: true, running: true }, "Läuft", "ok"],
    [{ installed: true }, "Installiert", "accent"],
    [{}, "Nicht installiert", "muted"],
  ])("%o gives %s", (fields, text, tone) => {
    expect(toolBadge(tool(fields))).toEqual([text, tone]);
  });

  it("names Afterburner together with its statistics server", () => {
    expect(toolName(tool({ id: "afterburner", name: "MSI Afterburner" }))).toBe(
      "MSI Afterburner + RTSS",
    );
    expect(toolName(tool({}))).toBe("HWiNFO64");
  });
});

describe("updateLine", () => {
  const info = (fields: Partial<UpdateInfo>): UpdateInfo => ({
    current: "0.12.0",
    configured: true,
    channel: "stable",
    checked: null,
    available: null,
    snoozed: false,
    ...fields,
  });
  const release = { version: "0.13.0", channel: "stable", date: "2026-12-20" };

  it.each([
    [
      "no server",
      info({ configured: false, available: release }),
      "Es ist noch kein Update-Server eingerichtet.",
    ],
    ["a release", info({ available: release }), "Version 0.13.0 vom 20.12.2026 ist verfügbar."],
    [
      "a check without release",
      info({ checked: "2026-12-26T09:15:00+01:00" }),
      "Aktuell. Zuletzt geprüft: 26.12.2026, 09:15",
    ],
    ["no check yet", info({}), "Noch nicht nach Updates gesucht."],
  ])("with %s", (_, update, text) => {
    expect(updateLine(update)).toBe(text);
  });
});
