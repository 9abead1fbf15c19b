import { describe, expect, it } from "vitest";
import type { Profile } from "../../records";
import {
  importButtonLabel,
  importedToast,
  initialChoices,
  keepsConsent,
  kindLabel,
  pickerEntries,
  withAssignedRule,
  withGame,
  withMeasure,
  withProgram,
} from "./profileRules";
import { preview, process, profile } from "./testProfiles";

describe("keepsConsent", () => {
  const cases: [Partial<Profile>, boolean][] = [
    [{ name: "Neu" }, true],
    [{ description: "Text" }, true],
    [{ name: "Neu", description: "Text" }, true],
    [{ icon: "moon" }, false],
    [{ color: "#22C55E" }, false],
    [{ priority: 5 }, false],
    [{ games: [] }, false],
    [{ restoreOnExit: false }, false],
    [{ name: "Neu", auto: "auto" }, false],
  ];
  it.each(cases)("%j keeps the tick: %s", (change, kept) => {
    expect(keepsConsent(change)).toBe(kept);
  });
});

describe("adding games and programs", () => {
  const start = profile({
    games: [{ name: "Valorant", exe: "VALORANT.exe" }],
    programs: [{ name: "Discord", exe: "Discord.exe", behavior: "keep" }],
  });

  it("changes nothing for an exe already listed in any case", () => {
    expect(withGame(start, "Valo", "valorant.EXE")).toBe(start);
    expect(withProgram(start, "Discord", "DISCORD.EXE")).toBe(start);
  });

  it("appends a new game, and a new program rule that closes", () => {
    expect(withGame(start, "CS2", "cs2.exe").games).toEqual([
      { name: "Valorant", exe: "VALORANT.exe" },
      { name: "CS2", exe: "cs2.exe" },
    ]);
    expect(withProgram(start, "Steam", "steam.exe").programs.at(-1)).toEqual({
      name: "Steam",
      exe: "steam.exe",
      behavior: "close",
    });
  });

  it("lets an assigned rule replace any rule of the same exe, at the end", () => {
    const next = withAssignedRule(
      profile({
        programs: [
          { name: "Discord", exe: "discord.exe", behavior: "keep" },
          { name: "Steam", exe: "steam.exe", behavior: "close" },
        ],
      }),
      { name: "Discord", exe: "Discord.EXE", behavior: "optional" },
    );
    expect(next.programs).toEqual([
      { name: "Steam", exe: "steam.exe", behavior: "close" },
      { name: "Discord", exe: "Discord.EXE", behavior: "optional" },
    ]);
  });
});

describe("withMeasure", () => {
  it("removes a measure switched off and appends it when switched on again", () => {
    let p = profile({
      measures: [
        { id: "power", enabled: true },
        { id: "dvr", enabled: true },
        { id: "mouse", enabled: false },
      ],
    });
    p = withMeasure(p, "power", false);
    expect(p.measures.map((m) => m.id)).toEqual(["dvr", "mouse"]);
    p = withMeasure(p, "power", true);
    expect(p.measures).toEqual([
      { id: "dvr", enabled: true },
      { id: "mouse", enabled: false },
      { id: "power", enabled: true },
    ]);
    // A disabled entry becomes an enabled one at the end.
    p = withMeasure(p, "mouse", true);
    expect(p.measures.map((m) => [m.id, m.enabled])).toEqual([
      ["dvr", true],
      ["power", true],
      ["mouse", true],
    ]);
  });
});

describe("pickerEntries", () => {
  const list = [
    process("Discord.exe", { app: "Discord", memory: 300 }),
    process("discord.EXE", { app: "Discord Helper", memory: 900 }),
    process("csrss.exe", { app: "Client Server Runtime", class: "protected", memory: 5000 }),
    process("steam.exe", { app: "Steam", memory: 700 }),
    process("obs64.exe", { app: "OBS Studio", memory: 100 }),
  ];

  it("lists each exe once (first wins), no protected ones, biggest first", () => {
    expect(pickerEntries(list, "").map((p) => p.app)).toEqual(["Steam", "Discord", "OBS Studio"]);
  });

  it.each([
    ["STEAM", ["Steam"]],
    ["obs64", ["OBS Studio"]],
    ["studio obs64", ["OBS Studio"]],
    ["exe steam", []],
    ["d", ["Discord", "OBS Studio"]],
    ["csrss", []],
  ])("search %s finds %j in name and exe", (search, names) => {
    expect(pickerEntries(list, search).map((p) => p.app)).toEqual(names);
  });
});

describe("import and export texts", () => {
  it("starts identical profiles at skip and everything else at copy", () => {
    expect(
      initialChoices([
        preview({ identical: true, existing: "a" }),
        preview({ existing: "b" }),
        preview(),
      ]),
    ).toEqual(["skip", "copy", "copy"]);
  });

  it.each([
    [1, "1 Profil importieren", "1 Profil importiert."],
    [3, "3 Profile importieren", "3 Profile importiert."],
    [0, "0 Profile importieren", "0 Profile importiert."],
  ])("%i profiles", (n, button, toast) => {
    expect(importButtonLabel(n)).toBe(button);
    expect(importedToast(n)).toBe(toast);
  });

  it("shows a kind without label by its id", () => {
    expect(kindLabel("performance")).toBe("Leistung");
    expect(kindLabel("racing")).toBe("racing");
  });
});
