import { describe, expect, it } from "vitest";
import type { ProcessEntry } from "../../records";
import { filterGroups, groupProcesses, rootExe, sortGroups } from "./processGroups";

function proc(pid: number, app: string, fields: Partial<ProcessEntry> = {}): ProcessEntry {
  return {
    pid,
    parent: 1,
    name: `${app.toLowerCase()}.exe`,
    app,
    cpu: 1,
    memory: 100,
    startedAt: 1_700_000_000,
    class: "known",
    note: `Notiz ${app}`,
    ...fields,
  };
}

describe("groupProcesses", () => {
  it("groups by app and class, sums, and keeps the earliest known start", () => {
    const groups = groupProcesses([
      proc(10, "Steam", { cpu: 1.5, memory: 300, startedAt: 500 }),
      proc(11, "Discord"),
      proc(12, "Steam", { cpu: null, memory: 200, startedAt: 0, note: "später" }),
      proc(13, "Steam", { cpu: 2, memory: 100, startedAt: 400 }),
      proc(14, "Steam", { class: "unknown", startedAt: null }),
    ]);
    expect(groups.map((g) => g.key)).toEqual(["Steam|known", "Discord|known", "Steam|unknown"]);
    const [steam, , strange] = groups;
    expect(steam?.items.map((p) => p.pid)).toEqual([10, 12, 13]);
    expect(steam?.cpu).toBe(3.5);
    expect(steam?.memory).toBe(600);
    expect(steam?.since).toBe(400);
    expect(steam?.note).toBe("Notiz Steam");
    expect(strange?.since).toBeNull();
  });
});

describe("rootExe", () => {
  it.each([
    ["a single process", [proc(5, "Spiel")], "spiel.exe"],
    [
      "the second process is the parent of the first",
      [
        proc(20, "Spiel", { parent: 21, name: "helfer.exe" }),
        proc(21, "Spiel", { name: "spiel.exe" }),
      ],
      "spiel.exe",
    ],
    [
      "a root without a parent",
      [
        proc(30, "App", { parent: 31, name: "kind.exe" }),
        proc(31, "App", { parent: null, name: "wurzel.exe" }),
      ],
      "wurzel.exe",
    ],
    [
      "every parent in the group closes the first",
      [
        proc(40, "Ring", { parent: 41, name: "a.exe" }),
        proc(41, "Ring", { parent: 40, name: "b.exe" }),
      ],
      "a.exe",
    ],
  ])("%s", (_, processes, exe) => {
    const [group] = groupProcesses(processes);
    expect(group && rootExe(group)).toBe(exe);
  });
});

describe("filterGroups", () => {
  const groups = groupProcesses([
    proc(1, "Epic Games Launcher", { name: "EpicWebHelper.exe" }),
    proc(2, "Unbekannt", { class: "unknown", name: "tool.exe" }),
    proc(3, "Windows-Explorer", { class: "protected", name: "explorer.exe" }),
  ]);
  const apps = (filter: Parameters<typeof filterGroups>[1], search: string) =>
    filterGroups(groups, filter, search).map((g) => g.app);

  it("finds a group by part of an exe name that its app name lacks, ignoring case", () => {
    expect(apps("all", "webhelper")).toEqual(["Epic Games Launcher"]);
    expect(apps("all", "EXPLORER")).toEqual(["Windows-Explorer"]);
  });
  it("filters by class before searching", () => {
    expect(apps("unknown", "")).toEqual(["Unbekannt"]);
    expect(apps("protected", "tool")).toEqual([]);
    expect(apps("all", "")).toHaveLength(3);
  });
});

describe("sortGroups", () => {
  const groups = groupProcesses([
    proc(1, "Zoom", { memory: 50, cpu: 9, startedAt: 300 }),
    proc(2, "Ärgerlich", { memory: 500, cpu: 1, startedAt: null }),
    proc(3, "Browser", { memory: 200, cpu: 4, startedAt: 900 }),
    proc(4, "anderes", { memory: 20, cpu: 0, startedAt: 0 }),
  ]);
  const order = (column: Parameters<typeof sortGroups>[1]) =>
    sortGroups(groups, column).map((g) => g.app);

  it.each([
    ["app", ["anderes", "Ärgerlich", "Browser", "Zoom"]],
    ["cpu", ["Zoom", "Browser", "Ärgerlich", "anderes"]],
    ["memory", ["Ärgerlich", "Browser", "Zoom", "anderes"]],
    // The most recent start first; unknown starts last, in list order.
    ["since", ["Browser", "Zoom", "Ärgerlich", "anderes"]],
  ] as const)("%s", (column, apps) => {
    expect(order(column)).toEqual(apps);
  });
});
