import type { SelectOption } from "../../../kit";
import type { Overlay, OverlayPayload } from "../../../records";
import { overlayKinds } from "../../../views/overlayCells";

export const overlayAnchors: readonly (readonly [id: string, name: string])[] = [
  ["tl", "Oben links"],
  ["tc", "Oben Mitte"],
  ["tr", "Oben rechts"],
  ["bl", "Unten links"],
  ["bc", "Unten Mitte"],
  ["br", "Unten rechts"],
];

/** What "Standard" puts back: the look only, never what is shown or where. */
export const overlayLookDefaults = {
  horizontal: false,
  labels: true,
  bars: false,
  alerts: true,
  bold: false,
  fontSize: 14,
  padding: 10,
  radius: 10,
  backgroundOpacity: 70,
  opacity: 100,
  background: "#1a1033",
  text: "#f5f1ff",
  accent: "#b794ff",
} satisfies Partial<Overlay>;

export const overlaySampleValues: OverlayPayload = {
  fps: 238,
  frametime: 4.2,
  cpu: 46,
  core: 91,
  cpuTemp: 71,
  gpu: 82,
  gpuTemp: 67,
  gpuClock: 2610,
  gpuPower: 104,
  vram: 5.8,
  vramTotal: 8,
  ram: 17.4,
  ramTotal: 32,
  background: 6.1,
  top: { app: "Browser", cpu: 2.8 },
  bench: {
    phase: "recording",
    game: "Spiel",
    source: "rtss",
    elapsed: 24,
    total: 60,
    fps: 238,
    frames: 5700,
  },
  profile: "Esports",
};

export const overlayIntervals: readonly SelectOption<number>[] = [
  [500, "0,5 Sekunden"],
  [1000, "1 Sekunde"],
  [2000, "2 Sekunden"],
  [5000, "5 Sekunden"],
];

/** Every value kind in the order of the overlay's own table. */
export const overlayValueIds: readonly string[] = Object.keys(overlayKinds);

export function overlayValueName(id: string): string {
  return overlayKinds[id]?.name ?? id;
}

/** The chosen values with one moved by one place (-1 up, +1 down); out of range stays. */
export function moveItem(items: readonly string[], id: string, by: -1 | 1): string[] {
  const at = items.indexOf(id);
  const to = at + by;
  const next = [...items];
  if (at < 0 || to < 0 || to >= items.length) return next;
  next[at] = items[to] ?? id;
  next[to] = id;
  return next;
}

/**
 * The display choice: the main display, each connected one, and a stored number beyond the
 * list once the list is known, so the stored choice stays visible.
 */
export function monitorOptions(
  monitors: readonly string[] | undefined,
  stored: number,
): SelectOption<number>[] {
  const options: SelectOption<number>[] = [[0, "Hauptbildschirm"]];
  (monitors ?? []).forEach((label, i) => options.push([i + 1, label]));
  if (monitors !== undefined && stored > monitors.length)
    options.push([stored, `Bildschirm ${String(stored)} (nicht angeschlossen)`]);
  return options;
}
