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

/** What the theme editor calls each colour. */
export const themeLabels: Record<ThemeKey, string> = {
  background: "Haupthintergrund",
  sidebar: "Seitenleisten",
  card: "Karten",
  primary: "Primärfarbe",
  secondary: "Sekundärfarbe",
  accent: "Akzentfarbe",
  text: "Text",
  muted: "Sekundärer Text",
  border: "Rahmen",
  button: "Buttons",
  hover: "Hover-Effekte",
};

function preset(id: string, name: string, values: readonly string[]): Theme {
  const colors = Object.fromEntries(themeKeys.map((key, i) => [key, values[i] ?? ""]));
  return { id, name, colors: colors as ThemeColors };
}

// Colours in the order of themeKeys.
export const presetThemes: readonly Theme[] = [
  preset("dark-violet", "Dark Violet", [
    "#1a1033",
    "#231546",
    "#2b1b54",
    "#8b5cf6",
    "#5b3fa8",
    "#b794ff",
    "#f5f1ff",
    "#b3a6d1",
    "#45307a",
    "#7c4dee",
    "#3a276b",
  ]),
  preset("light-violet", "Light Violet", [
    "#ece5fb",
    "#ded3f6",
    "#f8f5ff",
    "#6d3fd6",
    "#b79df0",
    "#7a3ff0",
    "#22143f",
    "#5f4f85",
    "#cdbdf0",
    "#6d3fd6",
    "#e3d8fa",
  ]),
  preset("off-white", "Off-White", [
    "#f6f3ee",
    "#ebe6de",
    "#fffdf9",
    "#6b46c1",
    "#c9b8e8",
    "#7c3aed",
    "#26212e",
    "#665e70",
    "#dbd3c8",
    "#6b46c1",
    "#eee8df",
  ]),
  preset("midnight-purple", "Midnight Purple", [
    "#0d0a1f",
    "#130e2e",
    "#1b153f",
    "#7367f0",
    "#3d3587",
    "#a59cff",
    "#eeedff",
    "#a09cc8",
    "#2d2661",
    "#6254e8",
    "#262056",
  ]),
];

/** The first preset: what a new installation shows and what an unknown id falls back to. */
export const defaultTheme: Theme = presetThemes[0] as Theme;

export function isHexColor(text: string): boolean {
  return /^#[0-9a-fA-F]{6}$/.test(text);
}

function channel(hex: string, at: number): number {
  const c = parseInt(hex.slice(at, at + 2), 16) / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

/** WCAG 2 relative luminance of a #RRGGBB colour. */
export function relativeLuminance(color: string): number {
  return 0.2126 * channel(color, 1) + 0.7152 * channel(color, 3) + 0.0722 * channel(color, 5);
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

const darkInk = "#1a1030";

/** White text on a button unless the dark ink reads better on it. */
export function onButtonColor(button: string): string {
  return contrastRatio("#ffffff", button) >= contrastRatio(darkInk, button) ? "#ffffff" : darkInk;
}

/** Presets come first, so a user theme can never hide a built-in one of the same id. */
export function findTheme(id: string, userThemes: readonly Theme[]): Theme {
  return [...presetThemes, ...userThemes].find((theme) => theme.id === id) ?? defaultTheme;
}

/** A background this dark gets the light status colours; 0.3 itself already counts as light. */
export function isDarkLuminance(luminance: number): boolean {
  return luminance < 0.3;
}

export function isDarkColor(background: string): boolean {
  return isDarkLuminance(relativeLuminance(background));
}

const derivedDark: [string, string][] = [
  ["--c-ok", "#5fd6a0"],
  ["--c-warn", "#f5b266"],
  ["--c-bad", "#ff8a94"],
  ["--c-series1", "#9b74f5"],
  ["--c-series2", "#1fa58a"],
];

const derivedLight: [string, string][] = [
  ["--c-ok", "#12754a"],
  ["--c-warn", "#965005"],
  ["--c-bad", "#b8273a"],
  ["--c-series1", "#6d3fd6"],
  ["--c-series2", "#0f8f78"],
];

/** The CSS variables of a theme, in the fixed key order. */
export function themeVariables(colors: ThemeColors): [string, string][] {
  return themeKeys.map((key) => [`--c-${key}`, colors[key]]);
}

/** Every variable a theme sets, the derived ones included. */
export function allThemeVariables(colors: ThemeColors): [string, string][] {
  const dark = isDarkColor(colors.background);
  return [
    ...themeVariables(colors),
    ["--c-on-button", onButtonColor(colors.button)],
    ...(dark ? derivedDark : derivedLight),
  ];
}

export function applyTheme(colors: ThemeColors, root: HTMLElement = document.documentElement) {
  for (const [name, value] of allThemeVariables(colors)) {
    root.style.setProperty(name, value);
  }
  // Native scroll bars and form controls follow the theme.
  root.style.colorScheme = isDarkColor(colors.background) ? "dark" : "light";
}
