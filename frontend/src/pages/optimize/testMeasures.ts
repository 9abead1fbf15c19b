// Records for the optimisation page's tests.
import type { AutostartEntry, MeasureList, MeasureStatus } from "../../records";

export function measure(id: string, fields: Partial<MeasureStatus> = {}): MeasureStatus {
  return {
    id,
    title: `Maßnahme ${id}`,
    category: "windows",
    description: "Beschreibung",
    effect: "Wirkung",
    risk: "low",
    admin: false,
    reboot: false,
    depends: [],
    current: "Ein",
    recommended: "Aus",
    optimized: false,
    unavailable: null,
    changed: false,
    open: null,
    byProfile: false,
    profiles: [],
    ...fields,
  };
}

export const categories: [string, string][] = [
  ["windows", "Windows"],
  ["background", "Hintergrundprozesse"],
  ["autostart", "Autostart"],
  ["services", "Windows-Dienste"],
  ["power", "Energieverwaltung"],
  ["nvidia", "NVIDIA"],
  ["amd", "AMD"],
  ["cpu", "CPU"],
  ["ram", "RAM"],
  ["disk", "Datenträger"],
  ["gaming", "Gaming"],
  ["network", "Netzwerk"],
  ["overlays", "Overlays"],
  ["recording", "Aufnahmeprogramme"],
];

export function measureList(measures: MeasureStatus[]): MeasureList {
  return { categories, measures, hasAmd: false, hasNvidia: false };
}

export function autostartEntry(name: string, fields: Partial<AutostartEntry> = {}): AutostartEntry {
  return {
    id: `autostart:hkcu_run:${name}`,
    name,
    source: "HKCU Run",
    enabled: true,
    admin: false,
    locked: null,
    changed: false,
    ...fields,
  };
}
