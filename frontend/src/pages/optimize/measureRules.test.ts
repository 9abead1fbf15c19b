import { describe, expect, it } from "vitest";
import { currentText, emptyCategoryNote, measureControls } from "./measureRules";
import { measure } from "./testMeasures";

describe("measureControls", () => {
  // [case, fields, switchDisabled, alreadyBefore, showUndo, undoDisabled]
  const cases: [string, Parameters<typeof measure>[1], boolean, boolean, boolean, boolean][] = [
    ["not optimised, free to switch", {}, false, false, false, false],
    ["unavailable", { unavailable: "Kein NVIDIA-Treiber." }, true, false, false, false],
    ["optimised before the program", { optimized: true }, true, true, false, false],
    ["switched on by the program", { optimized: true, changed: true }, false, false, true, false],
    [
      "set by the active profile",
      { optimized: true, changed: true, byProfile: true },
      true,
      false,
      true,
      true,
    ],
    [
      "optimised by the active profile only",
      { optimized: true, byProfile: true },
      true,
      false,
      false,
      true,
    ],
    [
      "changed with an open decision",
      { changed: true, open: [7, "Wert wurde geändert."] },
      false,
      false,
      false,
      false,
    ],
    ["changed, then changed back by someone else", { changed: true }, false, false, true, false],
  ];
  it.each(cases)("%s", (_, fields, switchDisabled, alreadyBefore, showUndo, undoDisabled) => {
    expect(measureControls(measure("m", fields))).toEqual({
      switchDisabled,
      alreadyBefore,
      showUndo,
      undoDisabled,
    });
  });
});

describe("emptyCategoryNote", () => {
  it.each([
    ["ram", /^Hier gibt es bewusst keine Maßnahme\. „RAM-Cleaner“/],
    ["disk", /Windows pflegt SSDs mit TRIM selbst/],
    ["background", /Unter „Prozesse“ siehst du/],
    ["amd", /^Es ist keine AMD-Grafikkarte eingebaut\.$/],
    ["nvidia", /^Es ist keine NVIDIA-Grafikkarte eingebaut\.$/],
    ["network", /^Für diese Kategorie gibt es auf diesem PC keine Maßnahme, die Pelvaro/],
  ])("%s", (category, note) => {
    expect(emptyCategoryNote(category)).toMatch(note);
  });
});

describe("currentText", () => {
  it.each([
    [{ current: "Ausbalanciert" }, "Ausbalanciert"],
    [{ current: "" }, "–"],
    [{ current: "", unavailable: "Dienst fehlt." }, "Nicht verfügbar: Dienst fehlt."],
  ])("%o", (fields, text) => {
    expect(currentText(measure("m", fields))).toBe(text);
  });
});
