import { contrastRatio, isHexColor, themeKeys, type ThemeColors, type ThemeKey } from "../../kit";

/** Text and surface pairs that must stay readable. */
export const contrastPairs: readonly [label: string, text: ThemeKey, surface: ThemeKey][] = [
  ["Text auf Karten", "text", "card"],
  ["Sekundärer Text auf Karten", "muted", "card"],
  ["Text auf der Seitenleiste", "text", "sidebar"],
  ["Text auf dem Hintergrund", "text", "background"],
];

export const minimumContrast = 4.5;

export function allColorsValid(colors: ThemeColors): boolean {
  return themeKeys.every((key) => isHexColor(colors[key]));
}

/** The labels of the pairs below the minimum; nothing while any colour is unfinished. */
export function contrastWarnings(colors: ThemeColors): string[] {
  if (!allColorsValid(colors)) return [];
  return contrastPairs
    .filter(([, text, surface]) => contrastRatio(colors[text], colors[surface]) < minimumContrast)
    .map(([label]) => label);
}

/** A typed colour as stored: trimmed, with the "#" the user may have left out. */
export function typedColor(text: string): string {
  const trimmed = text.trim();
  return trimmed === "" || trimmed.startsWith("#") ? trimmed : `#${trimmed}`;
}
