import { describe, expect, it } from "vitest";
import { meanOf } from "./benchRules";
import {
  chosenGroups,
  chosenRuns,
  compareLines,
  compareRows,
  difference,
  differenceText,
  differenceTone,
  fpsBars,
  groupOptions,
  mixedGames,
  profileGroups,
  runOptions,
  valueText,
} from "./compareRules";
import { benchmark, sample, stats } from "./testBenchmarks";

describe("meanOf", () => {
  it.each([
    [[10, 20, 30], 20],
    [[null, 4, null, 8], 6],
    [[0, null], 0],
    [[null, null], null],
    [[], null],
  ])("of %j is %j", (values, mean) => {
    expect(meanOf(values)).toBe(mean);
  });
});

describe("the difference of a row", () => {
  const better = (label: string) => {
    const row = compareRows.find((r) => r.label === label);
    if (!row) throw new Error(`no row ${label}`);
    return row.better;
  };

  it.each([
    // label, A, B, text, colour
    ["Ø FPS", 100, 101.9, "+1,9 %", null],
    ["1 % Low", 100, 98.1, "-1,9 %", null],
    ["Ø Frametime", 10, 9.5, "-5,0 %", "ok"],
    ["Ø FPS", 100, 95, "-5,0 %", "bad"],
    ["0,1 % Low", 50, 52.5, "+5,0 %", "ok"],
    ["99 % Frametime", 20, 21, "+5,0 %", "bad"],
    ["Längster Frame", 40, 30, "-25,0 %", "ok"],
    // 100 × (9.8 − 10) / 10 lands just short of −2 in floating point; it still counts as 2 %.
    ["Ø Frametime", 10, 9.8, "-2,0 %", "ok"],
    ["Ø FPS", 0, 60, "–", null],
    ["Ø FPS", null, 60, "–", null],
    ["Ø FPS", 60, null, "–", null],
    ["Ø FPS", 60, 60, "0,0 %", null],
    ["CPU-Last", 40, 80, "+100,0 %", null],
    ["GPU-Last", 90, 45, "-50,0 %", null],
    ["RAM", 8, 12, "+50,0 %", null],
    ["CPU-Temperatur", 60, 80, "+33,3 %", null],
    ["GPU-Temperatur", 80, 60, "-25,0 %", null],
  ])("%s from %j to %j reads %s, coloured %s", (label, a, b, text, tone) => {
    const diff = difference(a, b);
    expect(differenceText(diff)).toBe(text);
    expect(differenceTone(diff, better(label))).toBe(tone);
  });
});

describe("compareLines", () => {
  it("averages each run's samples first, skips missing values and leaves out empty rows", () => {
    const long = benchmark("1", {
      stats: stats({ avgFps: 100, low01: null }),
      samples: [10, 20, 30, 40].map((cpu, t) => sample(t, { cpu, gpuTemp: null })),
    });
    const short = benchmark("2", {
      stats: stats({ avgFps: 120, low01: null }),
      samples: [sample(0, { cpu: 70, gpuTemp: null })],
    });
    const none = benchmark("3", {
      stats: stats({ avgFps: null, low01: null }),
      samples: [],
    });
    const lines = compareLines([long, short, none], [none]);
    expect(lines.map((l) => l.label)).toEqual([
      "Ø FPS",
      "1 % Low",
      "Minimum",
      "Maximum",
      "Ø Frametime",
      "99 % Frametime",
      "Längster Frame",
      "CPU-Last",
      "GPU-Last",
      "RAM",
      "CPU-Temperatur",
    ]);
    const line = (label: string) => lines.find((l) => l.label === label);
    // (25 + 70) / 2, not the mean of all five samples (34).
    expect(line("CPU-Last")).toMatchObject({ a: 47.5, b: null, unit: " %", digits: 0 });
    expect(line("Ø FPS")).toMatchObject({ a: 110, b: null, better: "higher" });
    expect(line("Ø Frametime")).toMatchObject({ a: 10, b: 10, better: "lower", digits: 2 });
    expect(line("RAM")).toMatchObject({ unit: " GB", digits: 1, better: null });

    expect(fpsBars(lines)).toEqual([
      { name: "Ø FPS", a: 110, b: null },
      { name: "1 % Low", a: 80, b: 80 },
    ]);
  });

  it.each([
    [40, " %", 0, "40 %"],
    [8.24, " GB", 1, "8,2 GB"],
    [10, " ms", 2, "10,00 ms"],
    [1234.56, "", 1, "1.234,6"],
    [null, " ms", 2, "–"],
  ])("shows %j with unit %j and %d digits as %s", (value, unit, digits, text) => {
    expect(valueText(value, unit, digits)).toBe(text);
  });
});

describe("mixedGames", () => {
  it.each([
    [["Spiel"], ["Spiel", "Spiel"], false],
    [["Spiel"], ["Anderes"], true],
    [["Spiel", "Anderes"], ["Spiel"], true],
  ])("A %j against B %j: %j", (a, b, mixed) => {
    const runs = (games: string[]) => games.map((game, i) => benchmark(String(i), { game }));
    expect(mixedGames(runs(a), runs(b))).toBe(mixed);
  });
});

describe("comparing runs", () => {
  const list = [
    benchmark("new", { name: "Neu", profileName: "Gaming" }),
    benchmark("old", { name: "Alt" }),
    benchmark("older", { name: "Älter" }),
  ];

  it("offers every run by name and profile", () => {
    expect(runOptions(list)).toEqual([
      ["new", "Neu, Gaming"],
      ["old", "Alt"],
      ["older", "Älter"],
    ]);
  });

  it.each([
    ["the start", null, null, ["old", "new"]],
    ["chosen runs", "new", "older", ["new", "older"]],
    ["a run that is gone", "deleted", "deleted", ["new", "new"]],
    ["one side chosen", "older", null, ["older", "new"]],
  ])("%s: A and B", (_, a, b, ids) => {
    expect(chosenRuns(list, a, b)?.map((run) => run.id)).toEqual(ids);
  });

  it("needs two runs", () => {
    expect(chosenRuns(list.slice(0, 1), null, null)).toBeNull();
    expect(chosenRuns([], null, null)).toBeNull();
  });
});

describe("comparing profiles", () => {
  const run = (id: string, profileName: string | null, profileId = profileName) =>
    benchmark(id, { profileName, profileId });

  it("groups by profile name in order of first appearance, runs without one as Ohne Profil", () => {
    const groups = profileGroups([
      run("1", "Gaming"),
      run("2", null),
      run("3", "Streaming"),
      // Another profile of the same name falls into the same group.
      run("4", "Gaming", "p9"),
      run("5", null),
    ]);
    expect(groups.map((g) => [g.name, g.runs.map((r) => r.id)])).toEqual([
      ["Gaming", ["1", "4"]],
      ["Ohne Profil", ["2", "5"]],
      ["Streaming", ["3"]],
    ]);
    expect(groupOptions(groups)).toEqual([
      ["Gaming", "Gaming (2 Messungen)"],
      ["Ohne Profil", "Ohne Profil (2 Messungen)"],
      ["Streaming", "Streaming (1 Messungen)"],
    ]);
  });

  it.each([
    [
      "Ohne Profil first as A",
      ["Gaming", null, "Streaming"],
      null,
      null,
      ["Ohne Profil", "Gaming"],
    ],
    ["without Ohne Profil", ["Gaming", "Streaming", "Solo"], null, null, ["Gaming", "Streaming"]],
    [
      "chosen groups",
      ["Gaming", null, "Streaming"],
      "Streaming",
      "Gaming",
      ["Streaming", "Gaming"],
    ],
    ["B follows A", ["Gaming", null, "Streaming"], "Gaming", null, ["Gaming", "Ohne Profil"]],
    ["a group that is gone", ["Gaming", "Streaming"], "Weg", "Weg", ["Gaming", "Streaming"]],
  ])("%s", (_, names, a, b, chosen) => {
    const groups = profileGroups(names.map((name, i) => run(String(i), name)));
    expect(chosenGroups(groups, a, b)?.map((g) => g.name)).toEqual(chosen);
  });

  it("needs two groups", () => {
    expect(chosenGroups(profileGroups([run("1", "Gaming"), run("2", "Gaming")]), null, null)).toBe(
      null,
    );
    expect(chosenGroups(profileGroups([run("1", null)]), null, null)).toBeNull();
  });
});
