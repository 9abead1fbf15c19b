import { describe, expect, it } from "vitest";
import type { BenchStatus } from "../../records";
import { process, profile } from "../profiles/testProfiles";
import {
  importedText,
  liveLine,
  offeredGames,
  progressPercent,
  progressText,
  runActions,
  runningGame,
  sourceInEffect,
} from "./runRules";

describe("sourceInEffect", () => {
  // [chosen, RTSS runs, PresentMon available, source]
  const cases: [string | null, boolean, boolean, string][] = [
    [null, false, false, "rtss"],
    [null, true, false, "rtss"],
    [null, false, true, "presentmon"],
    [null, true, true, "rtss"],
    ["rtss", false, true, "rtss"],
    ["presentmon", true, true, "presentmon"],
    ["presentmon", false, false, "presentmon"],
  ];
  it.each(cases)("chosen %s, RTSS %s, PresentMon %s gives %s", (chosen, rtss, pm, source) => {
    expect(sourceInEffect(chosen, rtss, pm)).toBe(source);
  });
});

describe("offeredGames", () => {
  const game = (name: string, exe: string) => ({ name, exe });
  it.each([
    ["no profiles", [], []],
    [
      "one profile keeps its order",
      [[game("A", "a.exe"), game("B", "b.exe")]],
      [game("A", "a.exe"), game("B", "b.exe")],
    ],
    [
      "a file named again takes the last name at the first place, case aside",
      [
        [game("Valorant", "VALORANT.exe"), game("B", "b.exe")],
        [game("C", "c.exe"), game("Valo", "valorant.EXE")],
        [game("Valorant Live", "Valorant.exe")],
      ],
      [game("Valorant Live", "VALORANT.exe"), game("B", "b.exe"), game("C", "c.exe")],
    ],
    [
      "the same file twice in one profile",
      [[game("Eins", "x.exe"), game("Zwei", "X.exe")]],
      [game("Zwei", "x.exe")],
    ],
  ])("%s", (_what, perProfile, expected) => {
    const profiles = perProfile.map((games, i) => profile({ id: `p${String(i)}`, games }));
    expect(offeredGames(profiles)).toEqual(expected);
  });
});

describe("runActions", () => {
  const stop = {
    waiting: "Jetzt beginnen",
    recording: "Beenden und speichern",
  } as const;
  const cases: [BenchStatus["phase"], string, string | null, boolean][] = [
    ["waiting", "rtss", stop.waiting, true],
    ["recording", "rtss", stop.recording, true],
    ["saving", "rtss", null, false],
    ["waiting", "analysis", stop.waiting, true],
    ["recording", "analysis", stop.recording, true],
    ["saving", "analysis", null, false],
    ["waiting", "presentmon", null, true],
    ["recording", "presentmon", null, true],
    ["saving", "presentmon", null, false],
  ];
  it.each(cases)("%s of %s: stop %s, discard %s", (phase, source, label, discard) => {
    expect(runActions({ phase, source })).toEqual({ stop: label, discard });
  });
});

describe("runningGame", () => {
  const shooter = profile({ id: "p1", games: [{ name: "Shooter", exe: "Shooter.exe" }] });
  const racing = profile({
    id: "p2",
    games: [
      { name: "Racer", exe: "racer.exe" },
      { name: "Shooter again", exe: "SHOOTER.EXE" },
    ],
  });
  it.each([
    ["nothing runs", [], null],
    ["the name matches case-insensitively", ["RACER.EXE"], "Racer"],
    ["the first profile comes first", ["racer.exe", "shooter.exe"], "Shooter"],
    ["a process that is no game", ["explorer.exe"], null],
  ])("%s", (_what, names, expected) => {
    const processes = names.map((name) => process(name));
    expect(runningGame([shooter, racing], processes)?.name ?? null).toBe(expected);
  });
});

describe("the live card's figures", () => {
  const status = (fields: Partial<BenchStatus>): BenchStatus => ({
    phase: "recording",
    game: "Spiel",
    source: "rtss",
    elapsed: 0,
    total: 60,
    fps: null,
    frames: 0,
    ...fields,
  });
  it.each([
    [status({ fps: 143.6, frames: 12345 }), "144 FPS, 12.345 Frames"],
    [status({ source: "presentmon" }), "PresentMon liefert die Werte am Ende der Messung."],
    [
      status({ source: "analysis" }),
      "Nutze den PC währenddessen so, wie du ihn beim Spielen nutzt.",
    ],
    [status({ source: "rtss" }), "Wartet auf Frames."],
  ])("line %#", (s, line) => {
    expect(liveLine(s)).toBe(line);
  });
  it("counts whole seconds and fills the meter by the share of the phase", () => {
    expect(progressText(status({ elapsed: 9.9, total: 3600 }))).toBe("9 von 3.600 s");
    expect(progressPercent(status({ elapsed: 15, total: 60 }))).toBe(25);
    expect(progressPercent(status({ elapsed: 3, total: 0 }))).toBe(0);
  });
});

describe("importedText", () => {
  it.each([
    [0, null],
    [1, "1 Messung importiert."],
    [3, "3 Messungen importiert."],
  ])("%i", (count, text) => {
    expect(importedText(count)).toBe(text);
  });
});
