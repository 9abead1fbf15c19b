import { describe, expect, it } from "vitest";
import { presetThemes, type ThemeColors } from "../../kit";
import { contrastWarnings, typedColor } from "./themeRules";

const base = presetThemes[0]?.colors as ThemeColors;
const colors = (changes: Partial<ThemeColors>): ThemeColors => ({ ...base, ...changes });

describe("contrastWarnings", () => {
  it.each<[string, Partial<ThemeColors>, string[]]>([
    ["a readable preset", {}, []],
    [
      "white text on a white card",
      { text: "#ffffff", card: "#ffffff", muted: "#4a4a4a" },
      ["Text auf Karten"],
    ],
    ["muted text like the card", { muted: "#2b1b54" }, ["Sekundärer Text auf Karten"]],
    ["a sidebar like the text", { sidebar: "#f0ecff" }, ["Text auf der Seitenleiste"]],
    ["a background like the text", { background: "#e8e2ff" }, ["Text auf dem Hintergrund"]],
    [
      "grey text everywhere, in the table's order",
      {
        text: "#777777",
        muted: "#777777",
        card: "#666666",
        sidebar: "#666666",
        background: "#666666",
      },
      [
        "Text auf Karten",
        "Sekundärer Text auf Karten",
        "Text auf der Seitenleiste",
        "Text auf dem Hintergrund",
      ],
    ],
    // The primary colour is no text colour: nothing to warn about.
    ["primary like the card", { primary: "#2b1b54" }, []],
    // Only complete colours are measured.
    ["an unfinished colour", { text: "#fff", card: "#ffffff" }, []],
  ])("%s", (_name, changes, labels) => {
    expect(contrastWarnings(colors(changes))).toEqual(labels);
  });

  it("lets a ratio just above 4.5 pass and warns just below it", () => {
    // #767676 on white is 4.54, #777777 on white 4.48.
    expect(contrastWarnings(colors({ text: "#767676", card: "#ffffff" }))).not.toContain(
      "Text auf Karten",
    );
    expect(contrastWarnings(colors({ text: "#777777", card: "#ffffff" }))).toContain(
      "Text auf Karten",
    );
  });
});

describe("typedColor", () => {
  it.each([
    ["8b5cf6", "#8b5cf6"],
    ["#8B5CF6", "#8B5CF6"],
    [" #123", "#123"],
    ["  ", ""],
    ["", ""],
    ["#", "#"],
  ])("%j is stored as %j", (text, stored) => {
    expect(typedColor(text)).toBe(stored);
  });
});
