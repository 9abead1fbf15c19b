import { share } from "../app/share";
import { formatNumber } from "../kit";
import type { OverlayPayload } from "../records";

/** One line of the overlay. */
export interface OverlayCell {
  id: string;
  label: string;
  value: string;
  /** Percentage for the bar under the line, when the value has one. */
  bar: number | null;
  alert: boolean;
  /** The value's least width in characters, so changing digits do not move the overlay. */
  width: number;
}

interface OverlayKind {
  name: string;
  label: string;
  width: number;
  /** The value text, bar and alert; null when the cell does not exist right now. */
  cell: (values: OverlayPayload, now: Date) => Omit<OverlayCell, "id" | "label" | "width"> | null;
}

const orZero = (value: number | null | undefined) => value ?? 0;

function unit(value: number | null | undefined, suffix: string, digits = 0): string {
  const text = formatNumber(value, digits);
  return value === null || value === undefined ? text : `${text}${suffix}`;
}

const clockFormat = new Intl.DateTimeFormat("de-DE", {
  hour: "2-digit",
  minute: "2-digit",
  timeZone: "Europe/Berlin",
});

/** The 16 values the overlay can show, by the id the settings store. */
export const overlayKinds: Record<string, OverlayKind> = {
  fps: {
    name: "FPS (braucht RTSS)",
    label: "FPS",
    width: 3,
    cell: (v) => ({ value: formatNumber(v.fps), bar: null, alert: false }),
  },
  frametime: {
    name: "Frametime (braucht RTSS)",
    label: "Frame",
    width: 7,
    cell: (v) => ({ value: unit(v.frametime, " ms", 1), bar: null, alert: false }),
  },
  cpu: {
    name: "CPU-Last",
    label: "CPU",
    width: 5,
    cell: (v) => ({ value: unit(v.cpu, " %"), bar: v.cpu ?? null, alert: orZero(v.cpu) > 90 }),
  },
  core: {
    name: "Stärkster CPU-Kern",
    label: "Kern",
    width: 5,
    cell: (v) => ({ value: unit(v.core, " %"), bar: v.core ?? null, alert: false }),
  },
  cpuTemp: {
    name: "CPU-Temperatur (braucht Afterburner oder HWiNFO)",
    label: "CPU",
    width: 5,
    cell: (v) => ({
      value: unit(v.cpuTemp, " °C"),
      bar: null,
      alert: orZero(v.cpuTemp) >= 90,
    }),
  },
  gpu: {
    name: "GPU-Last",
    label: "GPU",
    width: 5,
    cell: (v) => ({ value: unit(v.gpu, " %"), bar: v.gpu ?? null, alert: false }),
  },
  gpuTemp: {
    name: "GPU-Temperatur",
    label: "GPU",
    width: 5,
    cell: (v) => ({
      value: unit(v.gpuTemp, " °C"),
      bar: null,
      alert: orZero(v.gpuTemp) >= 84,
    }),
  },
  gpuClock: {
    name: "GPU-Takt",
    label: "Takt",
    width: 9,
    cell: (v) => ({ value: unit(v.gpuClock, " MHz"), bar: null, alert: false }),
  },
  gpuPower: {
    name: "GPU-Leistung",
    label: "Leistung",
    width: 5,
    cell: (v) => ({ value: unit(v.gpuPower, " W"), bar: null, alert: false }),
  },
  vram: {
    name: "Grafikspeicher",
    label: "VRAM",
    width: 7,
    cell: (v) => {
      const used = share(v.vram, v.vramTotal);
      return { value: unit(v.vram, " GB", 1), bar: used, alert: orZero(used) > 92 };
    },
  },
  ram: {
    name: "Arbeitsspeicher",
    label: "RAM",
    width: 7,
    cell: (v) => {
      const used = share(v.ram, v.ramTotal);
      return { value: unit(v.ram, " GB", 1), bar: used, alert: orZero(used) > 85 };
    },
  },
  background: {
    name: "Last aller Hintergrundprogramme",
    label: "Hintergrund",
    width: 6,
    cell: (v) => ({
      value: unit(v.background, " %", 1),
      bar: null,
      alert: orZero(v.background) >= 5,
    }),
  },
  top: {
    name: "Größter Verbraucher im Hintergrund",
    label: "Top",
    width: 19,
    cell: (v) => ({
      value: v.top
        ? `${Array.from(v.top.app).slice(0, 14).join("")} ${formatNumber(v.top.cpu, 1)} %`
        : formatNumber(null),
      bar: null,
      alert: false,
    }),
  },
  bench: {
    name: "Laufende Messung",
    label: "Messung",
    width: 9,
    cell: ({ bench }) => {
      if (!bench) return null;
      const value =
        bench.phase === "waiting"
          ? `in ${formatNumber(Math.max(0, bench.total - bench.elapsed))} s`
          : `${formatNumber(bench.elapsed)} / ${formatNumber(bench.total)} s`;
      return { value, bar: share(bench.elapsed, bench.total), alert: false };
    },
  },
  profile: {
    name: "Aktives Profil",
    label: "Profil",
    width: 6,
    cell: ({ profile }) =>
      profile === null || profile === undefined
        ? null
        : { value: profile, bar: null, alert: false },
  },
  clock: {
    name: "Uhrzeit",
    label: "Zeit",
    width: 5,
    cell: (_, now) => ({ value: clockFormat.format(now), bar: null, alert: false }),
  },
};

/** The cells of the chosen values in their stored order; unknown ids and absent cells drop out. */
export function overlayCells(
  items: readonly string[],
  values: OverlayPayload,
  now: Date,
): OverlayCell[] {
  const cells: OverlayCell[] = [];
  for (const id of items) {
    const kind = Object.hasOwn(overlayKinds, id) ? overlayKinds[id] : undefined;
    const cell = kind?.cell(values, now);
    if (kind && cell) cells.push({ id, label: kind.label, width: kind.width, ...cell });
  }
  return cells;
}

/** Values that alert are drawn in this colour, whatever the overlay's own colours are. */
export const alertColor = "#ffb35c";

/** A #RRGGBB colour with an alpha in percent. */
export function withAlpha(color: string, percent: number): string {
  const alpha = Math.round((Math.min(100, Math.max(0, percent)) / 100) * 255);
  return `${color}${alpha.toString(16).padStart(2, "0")}`;
}

/** Below this background opacity the text gets a shadow to stay legible on the game. */
export function needsShadow(backgroundOpacity: number): boolean {
  return backgroundOpacity < 45;
}
