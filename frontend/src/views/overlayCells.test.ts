import { describe, expect, it } from "vitest";
import type { OverlayPayload } from "../records";
import { needsShadow, overlayCells } from "./overlayCells";

// 12:34 in Berlin.
const now = new Date("2026-12-26T11:34:56Z");

function cells(items: string[], values: OverlayPayload) {
  return overlayCells(items, values, now).map(({ id, value, bar, alert }) => ({
    id,
    value,
    bar,
    alert,
  }));
}

function only(id: string, values: OverlayPayload) {
  return cells([id], values)[0];
}

describe("overlayCells", () => {
  it("keeps the stored order and skips unknown ids", () => {
    expect(cells(["clock", "nope", "fps"], { fps: 143.6 }).map((c) => [c.id, c.value])).toEqual([
      ["clock", "12:34"],
      ["fps", "144"],
    ]);
  });

  it.each([
    ["no values chosen", [], {}],
    [
      "bench and profile while neither exists",
      ["bench", "profile"],
      { bench: null, profile: null },
    ],
  ])("leaves nothing for %s", (_, items, values) => {
    expect(cells(items, values)).toEqual([]);
  });

  it.each([
    ["ram at 13.6 of 16 GB", "ram", { ram: 13.6, ramTotal: 16 }, "13,6 GB", false],
    ["ram at 13.7 of 16 GB", "ram", { ram: 13.7, ramTotal: 16 }, "13,7 GB", true],
    ["gpuTemp of exactly 84", "gpuTemp", { gpuTemp: 84 }, "84 °C", true],
    ["cpu at exactly 90", "cpu", { cpu: 90 }, "90 %", false],
    ["cpu at 90.5", "cpu", { cpu: 90.5 }, "91 %", true],
    ["cpuTemp of 90", "cpuTemp", { cpuTemp: 90 }, "90 °C", true],
    ["background of 5", "background", { background: 5 }, "5,0 %", true],
    ["vram above 92 %", "vram", { vram: 7.5, vramTotal: 8 }, "7,5 GB", true],
    ["a missing value", "gpu", { gpu: null }, "–", false],
  ])("%s", (_, id, values, value, alert) => {
    expect(only(id, values)).toMatchObject({ value, alert });
  });

  it.each([
    ["a total of 0", { ram: 3, ramTotal: 0 }],
    ["no total", { ram: 3, ramTotal: null }],
    ["no value", { ram: null, ramTotal: 16 }],
  ])("gives the memory no share with %s", (_, values) => {
    expect(only("ram", values)).toMatchObject({ bar: null, alert: false });
  });

  it.each([
    ["waiting past its delay", { phase: "waiting" as const, elapsed: 7, total: 5 }, "in 0 s"],
    ["waiting", { phase: "waiting" as const, elapsed: 2, total: 5 }, "in 3 s"],
    ["recording", { phase: "recording" as const, elapsed: 12, total: 60 }, "12 / 60 s"],
  ])("shows a measurement %s", (_, bench, value) => {
    const status = { ...bench, game: "", source: "", fps: null, frames: 0 };
    expect(only("bench", { bench: status })?.value).toBe(value);
  });

  it("cuts the top program's name to 14 characters", () => {
    expect(only("top", { top: { app: "Ein sehr langer Programmname", cpu: 4.25 } })?.value).toBe(
      "Ein sehr lange 4,3 %",
    );
  });

  it.each([
    [44, true],
    [45, false],
  ])("a background opacity of %i needs a text shadow: %s", (opacity, shadow) => {
    expect(needsShadow(opacity)).toBe(shadow);
  });
});
