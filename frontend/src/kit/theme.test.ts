import { describe, expect, it } from "vitest";
import { defaultTheme, themeVariables } from "./theme";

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
