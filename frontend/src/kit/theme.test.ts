// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  applyTheme,
  contrastRatio,
  defaultTheme,
  findTheme,
  isDarkColor,
  isDarkLuminance,
  isHexColor,
  onButtonColor,
  presetThemes,
  relativeLuminance,
  themeKeys,
  themeLabels,
  themeVariables,
  type Theme,
} from "./theme";

describe("themeVariables", () => {
  it("gives the eleven variables of the default theme in key order", () => {
    expect(themeVariables(defaultTheme.colors)).toEqual([
      ["--c-background", "#1a1033"],
      ["--c-sidebar", "#231546"],
      ["--c-card", "#2b1b54"],
      ["--c-primary", "#8b5cf6"],
      ["--c-secondary", "#5b3fa8"],
      ["--c-accent", "#b794ff"],
      ["--c-text", "#f5f1ff"],
      ["--c-muted", "#b3a6d1"],
      ["--c-border", "#45307a"],
      ["--c-button", "#7c4dee"],
      ["--c-hover", "#3a276b"],
    ]);
  });
});

describe("presetThemes", () => {
  it("are the four built-in themes, each with eleven valid colours", () => {
    expect(presetThemes.map((t) => [t.id, t.name])).toEqual([
      ["dark-violet", "Dark Violet"],
      ["light-violet", "Light Violet"],
      ["off-white", "Off-White"],
      ["midnight-purple", "Midnight Purple"],
    ]);
    for (const theme of presetThemes) {
      expect(Object.keys(theme.colors)).toEqual([...themeKeys]);
      expect(Object.values(theme.colors).every(isHexColor)).toBe(true);
    }
    expect(presetThemes[3]?.colors.hover).toBe("#262056");
    expect(Object.keys(themeLabels)).toEqual([...themeKeys]);
  });
});

describe("isHexColor", () => {
  it.each([
    ["#8b5cf6", true],
    ["#8B5CF6", true],
    ["#8b5cf", false],
    ["#8b5cf60", false],
    ["8b5cf6", false],
    ["#8b5cg6", false],
    ["#fff", false],
    [" #8b5cf6", false],
    ["#8b5cf6\n", false],
  ])("%j: %s", (text, ok) => {
    expect(isHexColor(text)).toBe(ok);
  });
});

describe("relativeLuminance and contrastRatio", () => {
  it.each([
    ["#000000", 0],
    ["#ffffff", 1],
    ["#ff0000", 0.2126],
    ["#00ff00", 0.7152],
    ["#0000ff", 0.0722],
    // 10/255 lies on the linear part of the curve, 11/255 on the power part.
    ["#0a0a0a", 10 / 255 / 12.92],
    ["#0b0b0b", ((11 / 255 + 0.055) / 1.055) ** 2.4],
    ["#808080", 0.2158605],
  ])("luminance of %s is %f", (color, luminance) => {
    expect(relativeLuminance(color)).toBeCloseTo(luminance, 6);
  });

  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#000000", 21],
    ["#777777", "#777777", 1],
    ["#767676", "#ffffff", 4.54],
    ["#f5f1ff", "#1a1033", 16.22],
  ])("%s on %s: %f", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 1);
  });
});

describe("onButtonColor", () => {
  it.each([
    ["#7c4dee", "#ffffff"],
    ["#000000", "#ffffff"],
    ["#ffffff", "#1a1030"],
    ["#b794ff", "#1a1030"],
  ])("on %s: %s", (button, text) => {
    expect(onButtonColor(button)).toBe(text);
  });
});

describe("dark or light", () => {
  it.each([
    [0.3, false],
    [0.29999999, true],
    [0, true],
    [1, false],
  ])("luminance %f is dark: %s", (luminance, dark) => {
    expect(isDarkLuminance(luminance)).toBe(dark);
  });

  it.each([
    // The two closest colours on either side of 0.3.
    ["#e969a1", true],
    ["#989a30", false],
    ["#1a1033", true],
    ["#0d0a1f", true],
    ["#ece5fb", false],
    ["#f6f3ee", false],
  ])("%s is dark: %s", (color, dark) => {
    expect(isDarkColor(color)).toBe(dark);
  });
});

describe("findTheme", () => {
  const own = (id: string, name: string): Theme => ({ id, name, colors: defaultTheme.colors });
  const users = [own("custom-1", "Mein Design"), own("off-white", "Falsches Off-White")];

  it.each([
    ["custom-1", "Mein Design"],
    ["light-violet", "Light Violet"],
    // A user theme never hides a preset of the same id.
    ["off-white", "Off-White"],
    ["custom-none", "Dark Violet"],
    ["", "Dark Violet"],
  ])("%j gives %s", (id, name) => {
    expect(findTheme(id, users).name).toBe(name);
  });

  it("takes the first of two user themes with one id", () => {
    expect(findTheme("x", [own("x", "Erstes"), own("x", "Zweites")]).name).toBe("Erstes");
  });
});

describe("applyTheme", () => {
  const variable = (root: HTMLElement, name: string) => root.style.getPropertyValue(name);

  it("sets the colours, the derived dark colours and the dark colour scheme", () => {
    const root = document.createElement("div");
    applyTheme(defaultTheme.colors, root);
    expect(themeKeys.map((key) => variable(root, `--c-${key}`))).toEqual(
      Object.values(defaultTheme.colors),
    );
    expect(variable(root, "--c-on-button")).toBe("#ffffff");
    expect(variable(root, "--c-ok")).toBe("#5fd6a0");
    expect(variable(root, "--c-warn")).toBe("#f5b266");
    expect(variable(root, "--c-bad")).toBe("#ff8a94");
    expect(variable(root, "--c-series1")).toBe("#9b74f5");
    expect(variable(root, "--c-series2")).toBe("#1fa58a");
    expect(root.style.colorScheme).toBe("dark");
  });

  it("switches a root from a dark to a light theme completely", () => {
    const root = document.createElement("div");
    applyTheme(defaultTheme.colors, root);
    const light = { ...findTheme("off-white", []).colors, button: "#e8e0ff" };
    applyTheme(light, root);
    expect(variable(root, "--c-background")).toBe("#f6f3ee");
    expect(variable(root, "--c-on-button")).toBe("#1a1030");
    expect(variable(root, "--c-ok")).toBe("#12754a");
    expect(variable(root, "--c-warn")).toBe("#965005");
    expect(variable(root, "--c-bad")).toBe("#b8273a");
    expect(variable(root, "--c-series1")).toBe("#6d3fd6");
    expect(variable(root, "--c-series2")).toBe("#0f8f78");
    expect(root.style.colorScheme).toBe("light");
  });

  it("colours the document root by default", () => {
    applyTheme(findTheme("midnight-purple", []).colors);
    expect(variable(document.documentElement, "--c-background")).toBe("#0d0a1f");
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });
});
