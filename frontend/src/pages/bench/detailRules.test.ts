import { describe, expect, it } from "vitest";
import type { Conditions } from "../../records";
import { statRows } from "./benchRules";
import {
  autostartFor,
  barScale,
  canSave,
  conditionLines,
  isHeavy,
  isRunning,
  loadSeries,
  profileOptions,
  ramText,
  shownPrograms,
  statGrid,
  statText,
  temperatureSeries,
} from "./detailRules";
import { autostartEntry } from "../optimize/testMeasures";
import { usage } from "./testAnalysis";
import { benchmark, sample, stats } from "./testBenchmarks";

describe("the figures of a run", () => {
  const full = stats({
    frames: 123456,
    avgFps: 143.96,
    low1: 98.04,
    low01: 80,
    minFps: 61.25,
    maxFps: 240.5,
    frametimeAvg: 6.9461,
    frametimeP99: 10.2,
    longest: 33.36,
  });

  it("formats each row with its digits and unit, and a dash without unit for no value", () => {
    expect(statRows.map((row) => [row.label, statText(full, row)])).toEqual([
      ["Ø FPS", "144,0"],
      ["1 % Low", "98,0"],
      ["0,1 % Low", "80,0"],
      ["Minimum", "61,3"],
      ["Maximum", "240,5"],
      ["Ø Frametime", "6,95 ms"],
      ["99 % Frametime", "10,20 ms"],
      ["Längster Frame", "33,4 ms"],
      ["Frames", "123.456"],
    ]);
    const none = stats({ avgFps: null, frametimeP99: null, frames: null });
    expect(statRows.map((row) => statText(none, row))).toEqual([
      "–",
      "80,0",
      "70,0",
      "60,0",
      "140,0",
      "10,00 ms",
      "–",
      "20,0 ms",
      "–",
    ]);
  });

  it("leaves rows without a value out of the grid", () => {
    const grid = statGrid(stats({ low01: null, longest: null }));
    expect(grid.map(([label]) => label)).toEqual([
      "Ø FPS",
      "1 % Low",
      "Minimum",
      "Maximum",
      "Ø Frametime",
      "99 % Frametime",
      "Frames",
    ]);
    expect(grid[0]).toEqual(["Ø FPS", "100,0"]);
  });
});

describe("the charts' series", () => {
  it.each([
    ["GPU values", [sample(0), sample(1, { gpu: null })], ["CPU", "GPU"]],
    ["no GPU value", [sample(0, { gpu: null }), sample(1, { gpu: null })], ["CPU"]],
  ])("load with %s", (_, samples, names) => {
    expect(loadSeries(samples).map((s) => s.name)).toEqual(names);
  });

  it.each([
    ["both", [sample(0)], ["cpuTemp", "gpuTemp"]],
    ["only the GPU", [sample(0, { cpuTemp: null }), sample(1, { cpuTemp: null })], ["gpuTemp"]],
    ["none", [sample(0, { cpuTemp: null, gpuTemp: null })], []],
  ])("temperatures: %s", (_, samples, keys) => {
    const series = temperatureSeries(samples);
    expect(series.map((s) => s.key)).toEqual(keys);
    // The first series shown takes the first colour, whichever it is.
    if (series[0]) expect(series[0].color).toBe("var(--c-series1)");
  });

  it("gives the mean RAM with one digit", () => {
    expect(ramText([sample(0, { ramGb: 7.5 }), sample(1, { ramGb: 8.25 })])).toBe(
      "RAM im Schnitt 7,9 GB",
    );
    expect(ramText([])).toBe("RAM im Schnitt – GB");
  });
});

describe("the test conditions", () => {
  const conditions = (fields: Partial<Conditions> = {}): Conditions => ({
    os: "Windows 11 Pro 24H2",
    cpu: "Ryzen 7 7800X3D",
    gpu: "GeForce RTX 4070",
    driver: "566.36",
    powerPlan: "Ausbalanciert",
    measures: ["Spielmodus an", "HAGS an"],
    background: ["Discord 2,1 %"],
    appVersion: "0.12.0",
    ...fields,
  });

  it("lists every pair, the driver after the card", () => {
    expect(conditionLines(conditions())).toEqual([
      ["Windows", "Windows 11 Pro 24H2"],
      ["CPU", "Ryzen 7 7800X3D"],
      ["GPU", "GeForce RTX 4070, Treiber 566.36"],
      ["Energieplan", "Ausbalanciert"],
      ["Aktive Optimierungen", "Spielmodus an, HAGS an"],
      ["Größte Hintergrundlast", "Discord 2,1 %"],
      ["Pelvaro", "0.12.0"],
    ]);
  });

  it("shows the card alone without a driver, Keine for empty lists and a dash for no text", () => {
    const lines = new Map(
      conditionLines(conditions({ driver: "", measures: [], background: [], powerPlan: "" })),
    );
    expect(lines.get("GPU")).toBe("GeForce RTX 4070");
    expect(lines.get("Aktive Optimierungen")).toBe("Keine");
    expect(lines.get("Größte Hintergrundlast")).toBe("Keine");
    expect(lines.get("Energieplan")).toBe("–");
  });
});

describe("the edit fields", () => {
  const profiles = [
    { id: "p1", name: "Gaming" },
    { id: "p2", name: "Leise" },
  ];

  it.each([
    [null, null, ["Keinem Profil", "Gaming", "Leise"]],
    ["p2", "Leise", ["Keinem Profil", "Gaming", "Leise"]],
    ["p9", "Turnier", ["Keinem Profil", "Gaming", "Leise", "Turnier (gelöscht)"]],
  ])("a run linked to %o offers %o", (profileId, profileName, labels) => {
    const options = profileOptions(profiles, { profileId, profileName });
    expect(options.map(([, label]) => label)).toEqual(labels);
    if (profileId === "p9") expect(options.at(-1)?.[0]).toBe("p9");
  });

  const run = benchmark("b1", { name: "Abend", notes: "", profileId: "p1" });
  it.each([
    ["nothing changed", { name: "Abend", notes: "", profile: "p1" }, false],
    ["a name of blanks", { name: "   ", notes: "neu", profile: "p1" }, false],
    ["an empty name", { name: "", notes: "", profile: "" }, false],
    ["a new name", { name: "Abend 2", notes: "", profile: "p1" }, true],
    ["a note", { name: "Abend", notes: "Treiber neu", profile: "p1" }, true],
    ["no profile", { name: "Abend", notes: "", profile: "" }, true],
  ])("%s: saving %s", (_, fields, allowed) => {
    expect(canSave(fields, run)).toBe(allowed);
  });
});

describe("the program table", () => {
  const closable = Array.from({ length: 15 }, (_, i) =>
    usage(`Programm ${String(i + 1)}`, { class: i % 2 ? "unknown" : "known" }),
  );
  const game = usage("Spiel", { class: "game" });
  const system = usage("Windows-Kern", { class: "protected" });

  it.each([
    ["15 closable", closable, false, 12, true],
    ["15 closable, all shown", closable, true, 15, true],
    ["12 closable", closable.slice(0, 12), false, 12, false],
    ["3 closable and the game", [game, ...closable.slice(0, 3)], false, 3, true],
    ["the game and Windows only", [game, system], false, 0, true],
    ["nothing", [], false, 0, false],
  ])("%s", (_, apps, all, count, toggle) => {
    const result = shownPrograms(apps, all);
    expect(result.shown).toHaveLength(count);
    expect(result.toggle).toBe(toggle);
  });

  it("shows the first 12 closable in order, then everything, the game and Windows included", () => {
    const apps = [game, ...closable.slice(0, 7), system, ...closable.slice(7)];
    const first = shownPrograms(apps, false).shown.map((a) => a.app);
    expect(first).toEqual(closable.slice(0, 12).map((a) => a.app));
    expect(shownPrograms(apps, true).shown).toEqual(apps);
  });

  it("scales the bars to the largest average shown, never below one percent", () => {
    expect(barScale([usage("a", { cpuAvg: 2.5 }), usage("b", { cpuAvg: 12 })])).toBe(12);
    expect(barScale([usage("a", { cpuAvg: 0.2 })])).toBe(1);
    expect(barScale([])).toBe(1);
  });

  it.each([
    ["known", 3, true],
    ["unknown", 7.5, true],
    ["known", 2.9, false],
    ["game", 40, false],
    ["protected", 5, false],
  ])("a %s program at %d %% takes the warning colour: %s", (kind, cpuAvg, heavy) => {
    expect(isHeavy(usage("x", { class: kind, cpuAvg }))).toBe(heavy);
  });

  it("finds a running process by the file name in any case", () => {
    const running = [{ name: "Discord.exe" }, { name: "steam.exe" }];
    expect(isRunning("discord.EXE", running)).toBe(true);
    expect(isRunning("C:\\Apps\\Steam.exe", running)).toBe(true);
    expect(isRunning("epic.exe", running)).toBe(false);
    expect(isRunning("", [{ name: "" }])).toBe(false);
  });
});

describe("the autostart entry of a program", () => {
  const entry = (id: string, name: string, fields: Parameters<typeof autostartEntry>[1] = {}) =>
    autostartEntry(name, { ...fields, id });

  it.each([
    ["Game Launcher Pro", [entry("a", "Game Launcher")], "a"],
    ["Game Launcher", [entry("a", "Game-Launcher Pro Helper")], "a"],
    ["Discord", [entry("a", "discord")], "a"],
    // "Box" has three characters left, too few to compare.
    ["Box", [entry("a", "Box")], undefined],
    ["Box", [entry("a", "Boxer Updater")], undefined],
    ["Boxer Updater", [entry("a", "Box")], undefined],
    ["Steam", [entry("a", "Epic Games")], undefined],
    ["Steam", [entry("a", "Steam", { locked: "Von der Organisation verwaltet" })], undefined],
    ["Steam", [entry("a", "Steam", { enabled: false })], undefined],
    ["Steam", [entry("a", "Steam", { enabled: false, changed: true })], "a"],
    [
      "Steam",
      [
        entry("a", "Steam", { locked: "Richtlinie" }),
        entry("b", "Steam", { enabled: false }),
        entry("c", "Steam Client"),
        entry("d", "Steam"),
      ],
      "c",
    ],
  ])("%s with %j", (app, entries, id) => {
    expect(autostartFor(app, entries)?.id).toBe(id);
  });
});
