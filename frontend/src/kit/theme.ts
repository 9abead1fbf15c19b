// The colour system: a theme's eleven colours become CSS variables on the document root, and the
// style sheet uses nothing else, so a new theme recolours every view at once.

export const themeKeys = [
  "background",
  "sidebar",
  "card",
  "primary",
  "secondary",
  "accent",
  "text",
  "muted",
  "border",
  "button",
  "hover",
] as const;

export type ThemeKey = (typeof themeKeys)[number];
export type ThemeColors = Record<ThemeKey, string>;

export interface Theme {
  id: string;
  name: string;
  colors: ThemeColors;
}

export const defaultTheme: Theme = {
  id: "dark-violet",
  name: "Dark Violet",
  colors: {
    background: "#1a1033",
    sidebar: "#231546",
    card: "#2b1b54",
    primary: "#8b5cf6",
    secondary: "#5b3fa8",
    accent: "#b794ff",
    text: "#f5f1ff",
    muted: "#b3a6d1",
    border: "#45307a",
    button: "#7c4dee",
    hover: "#3a276b",
  },
};

/** The CSS variables of a theme, in the fixed key order. */
export function themeVariables(colors: ThemeColors): [string, string][] {
  return themeKeys.map((key) => [`--c-${key}`, colors[key]]);
}

export function applyTheme(colors: ThemeColors, root: HTMLElement = document.documentElement) {
  for (const [name, value] of themeVariables(colors)) {
    root.style.setProperty(name, value);
  }
  // The only theme so far is dark; native scroll bars and controls follow it.
  root.style.colorScheme = "dark";
}
