import type { ChartSeries } from "../../kit";
import type {
  DiskInfo,
  Profile,
  SessionReport,
  Snapshot,
  ToolStatus,
  UpdateInfo,
} from "../../records";
import { countText, formatDate, formatDateTime, type Tone } from "../../kit";
import { share } from "../../app/share";

const GiB = 2 ** 30;

/** "1 T 1 Std." from a day on, else "0 Std. 59 Min."; every part rounded down. */
export function formatUptime(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const days = Math.floor(whole / 86_400);
  const hours = Math.floor((whole % 86_400) / 3_600);
  const minutes = Math.floor((whole % 3_600) / 60);
  if (days >= 1) return `${String(days)} T ${String(hours)} Std.`;
  return `${String(hours)} Std. ${String(minutes)} Min.`;
}

const cpuSeries: ChartSeries = { key: "cpu", name: "CPU", color: "var(--c-series1)" };
const gpuSeries: ChartSeries = { key: "gpu", name: "GPU", color: "var(--c-series2)" };

// The same lists every time, so that a tick with the same series redraws neither legend nor chart.
const cpuOnly: readonly ChartSeries[] = [cpuSeries];
const cpuAndGpu: readonly ChartSeries[] = [cpuSeries, gpuSeries];

/** The load chart's series: the GPU only while the latest reading of the first card has a load. */
export function loadSeries(snapshot: Snapshot | null): readonly ChartSeries[] {
  const gpuUsage = snapshot?.gpus[0]?.usage;
  return gpuUsage === null || gpuUsage === undefined ? cpuOnly : cpuAndGpu;
}

export interface StorageRow {
  name: string;
  used: number;
  free: number;
  total: number;
}

/** The drive's name as Windows shows it: "C:" and the label. */
export function driveName(disk: DiskInfo): string {
  const mount = disk.mount.replace("\\", "");
  return `${mount} ${disk.label}`.trim();
}

/** The working memory, then every drive larger than 1 GiB, ordered by its mount. */
export function storageRows(
  snapshot: Pick<Snapshot, "memoryUsed" | "memoryTotal" | "disks">,
): StorageRow[] {
  const memory: StorageRow = {
    name: "Arbeitsspeicher",
    used: snapshot.memoryUsed,
    free: snapshot.memoryTotal - snapshot.memoryUsed,
    total: snapshot.memoryTotal,
  };
  const drives = snapshot.disks
    .filter((disk) => disk.total > GiB)
    .sort((a, b) => (a.mount < b.mount ? -1 : a.mount > b.mount ? 1 : 0))
    .map((disk) => ({
      name: driveName(disk),
      used: disk.total - disk.free,
      free: disk.free,
      total: disk.total,
    }));
  return [memory, ...drives];
}

export function usedPercent(row: StorageRow): number | null {
  return share(row.used, row.total);
}

export const topCount = 5;

/** Bytes in whole gibibytes' unit, for a value tile. */
export function inGiB(bytes: number | null | undefined): number | null {
  return bytes === null || bytes === undefined ? null : bytes / GiB;
}

/** The profile card's line: changes still in place and when they go back. */
export function activeSummary(active: SessionReport, profile: Profile | undefined): string {
  const applied = active.items.filter((item) => item.status === "applied").length;
  const back =
    profile !== undefined && profile.games.length > 0 && profile.restoreOnExit
      ? "Wird nach Spielende automatisch zurückgesetzt."
      : "Wird erst auf Knopfdruck zurückgesetzt.";
  return `${countText(applied, "Änderung", "Änderungen")} aktiv. ${back}`;
}

/** Icon and colour of the active session's profile; a deleted profile gets the template's. */
export function activeLook(profile: Profile | undefined): { icon: string; color: string } {
  return profile
    ? { icon: profile.icon, color: profile.color }
    : { icon: "gamepad", color: "#8b5cf6" };
}

/** The chosen profile while it still exists, else the first one. */
export function chosenProfile(profiles: readonly Profile[], chosen: string): string {
  return profiles.some((p) => p.id === chosen) ? chosen : (profiles[0]?.id ?? "");
}

export function toolName(tool: ToolStatus): string {
  return tool.id === "afterburner" ? "MSI Afterburner + RTSS" : tool.name;
}

export function toolBadge(tool: ToolStatus): [string, Tone] {
  if (tool.running) return ["Läuft", "ok"];
  if (tool.installed) return ["Installiert", "accent"];
  return ["Nicht installiert", "muted"];
}

/** What the update card says below the running version. */
export function updateLine(update: UpdateInfo | null): string {
  if (update && update.configured !== true) return "Es ist noch kein Update-Server eingerichtet.";
  if (update?.available)
    return `Version ${update.available.version} vom ${formatDate(update.available.date)} ist verfügbar.`;
  if (update?.checked) return `Aktuell. Zuletzt geprüft: ${formatDateTime(update.checked)}`;
  return "Noch nicht nach Updates gesucht.";
}
