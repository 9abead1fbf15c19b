import type { Risk, Theme as KitTheme } from "./kit";

/**
 * The program's records as the commands send them. Each page gives a record its fields when it
 * starts reading them; until then a record is a JSON object with its own keys.
 */
export type JsonObject = Record<string, unknown>;

export interface Outcome {
  ok: boolean;
  from: string;
  to: string;
  at: string;
  message: string;
}

export type AppInfo = JsonObject & {
  version: string;
  dataDir: string;
  outcome: Outcome | null;
  presentmon: boolean;
  updateKey: boolean;
  /** The profile icons and kinds the editor offers. */
  icons?: string[];
  kinds?: string[];
};

export interface Overlay {
  enabled: boolean;
  onlyInGame: boolean;
  items: string[];
  horizontal: boolean;
  anchor: string;
  offsetX: number;
  offsetY: number;
  monitor: number;
  fontSize: number;
  bold: boolean;
  labels: boolean;
  bars: boolean;
  alerts: boolean;
  radius: number;
  padding: number;
  backgroundOpacity: number;
  opacity: number;
  background: string;
  text: string;
  accent: string;
  intervalMs: number;
}

export type Settings = JsonObject & {
  theme: string;
  reduceMotion: boolean;
  overlay: Overlay;
  updateUrl: string;
  updateCaPem: string;
  updateChannel: string;
  updateChannelsUnlocked: boolean;
  updateAutoCheck: boolean;
  updateIntervalHours: number;
  /** Action id to combination text; an empty text or a missing action has no hotkey. */
  hotkeys: Record<string, string>;
};

export type Theme = KitTheme;
export type LogEntry = JsonObject;
export type BackupFile = JsonObject;

/** A graphics card; reason says why values are missing. */
export type GpuInfo = JsonObject & {
  name: string;
  driver: string | null;
  usage: number | null;
  temperature: number | null;
  clockMhz: number | null;
  memoryUsed: number | null;
  memoryTotal: number | null;
  reason: string | null;
};

export type CpuInfo = JsonObject & {
  name: string;
  cores: number;
  threads: number;
  usage: number;
  busiestCore: number | null;
  temperature: number | null;
  temperatureSource: string | null;
};

export interface DiskInfo {
  mount: string;
  label: string;
  total: number;
  free: number;
  removable: boolean;
}

/** A program group of the snapshot's top list. */
export type TopProgram = JsonObject & { app: string; cpu: number | null; memory: number };

export type Snapshot = JsonObject & {
  at: number;
  cpu: CpuInfo;
  gpus: GpuInfo[];
  memoryUsed: number;
  memoryTotal: number;
  disks: DiskInfo[];
  processCount: number;
  backgroundCpu: number | null;
  backgroundMemory: number;
  top: TopProgram[];
  os: string;
  uptime: number;
};

export type ProgramClass = "protected" | "known" | "unknown";

export type ProcessEntry = JsonObject & {
  pid: number;
  name: string;
  app: string;
  memory: number;
  class: ProgramClass;
  note: string;
  parent: number | null;
  cpu: number | null;
  /** Seconds since 1970; 0 or null when unknown. */
  startedAt: number | null;
};
export type PickedProgram = { name: string; exe: string; class: ProgramClass; note: string };
export type AutostartEntry = JsonObject & {
  id: string;
  name: string;
  source: string;
  enabled: boolean;
  admin: boolean;
  locked: string | null;
  changed: boolean;
};

/** One measure as list_measures shows it; the switch confirmation reads these keys. */
export type MeasureStatus = JsonObject & {
  id: string;
  title: string;
  current: string;
  recommended: string;
  admin: boolean;
  reboot: boolean;
  changed: boolean;
  category: string;
  description: string;
  effect: string;
  risk: Risk;
  depends: string[];
  unavailable: string | null;
  optimized: boolean;
  /** An open decision of a single switch: the session item's id and its message. */
  open: [number, string] | null;
  byProfile: boolean;
  profiles: string[];
};

export type MeasureList = JsonObject & {
  categories: [string, string][];
  measures: MeasureStatus[];
};

export interface Game {
  name: string;
  exe: string;
}

export interface MeasureRef {
  id: string;
  enabled: boolean;
}

export type Behavior = "close" | "optional" | "keep" | "start";

export interface ProgramRule {
  name: string;
  exe: string;
  hint?: string;
  behavior: Behavior;
}

export type AutoMode = "off" | "ask" | "auto";

/** A stored profile; it goes back whole to save_profile and profile_fingerprint. */
export interface Profile {
  id: string;
  name: string;
  description: string;
  icon: string;
  color: string;
  kind: string;
  priority: number;
  games: Game[];
  measures: MeasureRef[];
  programs: ProgramRule[];
  auto: AutoMode;
  autoConsent: string | null;
  restoreOnExit: boolean;
  restartPrograms: boolean;
  createdAt: string;
  updatedAt: string;
}

export type Conflict = "skip" | "replace" | "copy";

export interface ImportPreview {
  profile: Profile;
  existing: string | null;
  identical: boolean;
  warnings: string[];
}

export interface ImportReview {
  content: string;
  previews: ImportPreview[];
}

export type PlanState = "change" | "already" | "unavailable" | "blocked";

export interface PlanItem {
  key: string;
  title: string;
  current: string;
  target: string;
  state: PlanState;
  note: string;
  risk: Risk;
  admin: boolean;
  reboot: boolean;
  selected: boolean;
  optional: boolean;
}

export interface Plan {
  profileId: string;
  profileName: string;
  fingerprint: string;
  replaces: string | null;
  items: PlanItem[];
}

export interface Session {
  id: string;
  profileId: string;
  profileName: string;
  startedAt: string;
  endedAt: string | null;
  trigger: string;
  status: string;
}

export interface SessionItem {
  id: number;
  ref?: string;
  title: string;
  status: string;
  message: string;
  before: string;
  after: string;
}

export interface SessionReport {
  session: Session;
  items: SessionItem[];
}

/** A setting with open recorded changes; foreign when someone else changed it since. */
export interface OriginItem {
  ref: string;
  title: string;
  current: string;
  original: string;
  foreign: boolean;
  admin: boolean;
  reboot: boolean;
}

export interface ResultLine {
  title: string;
  ok: boolean;
  message: string;
}

export type GameNotice = JsonObject & {
  type: string;
  profileId?: string;
  profileName?: string;
  game?: string;
  exe?: string;
};

/** A run's figures; a value the source could not give is null. Frame times in milliseconds. */
export interface Stats {
  frames: number | null;
  avgFps: number | null;
  low1: number | null;
  low01: number | null;
  minFps: number | null;
  maxFps: number | null;
  frametimeAvg: number | null;
  frametimeP99: number | null;
  longest: number | null;
}

/** One reading of the system during a run: t in seconds, loads in percent, RAM in GiB. */
export interface Sample {
  t: number;
  cpu: number;
  ramGb: number;
  gpu: number | null;
  cpuTemp: number | null;
  gpuTemp: number | null;
  core?: number | null;
  vramGb?: number | null;
}

/** The system's state when a recording began; imports have none. */
export interface Conditions {
  os: string;
  cpu: string;
  gpu: string;
  driver: string;
  powerPlan: string;
  measures: string[];
  background: string[];
  appVersion: string;
}

/** One program during a run; memory in bytes. */
export interface AppUsage {
  app: string;
  exe: string;
  class: string;
  note: string;
  cpuAvg: number;
  cpuMax: number;
  memoryAvg: number;
  memoryMax: number;
  processes: number;
}

export interface Finding {
  tone: string;
  title: string;
  text: string;
}

/** A stored run as list_benchmarks gives it. */
export interface Benchmark {
  id: string;
  name: string;
  createdAt: string;
  game: string;
  profileId: string | null;
  profileName: string | null;
  source: string;
  duration: number;
  stats: Stats;
  samples: Sample[];
  conditions: Conditions | null;
  notes: string;
  apps: AppUsage[];
  findings: Finding[];
}

/** [seconds, mean frame time ms, longest frame time ms] of one stretch of a run. */
export type ChartPoint = [number, number | null, number | null];

/** The run under way: elapsed and total are seconds of the current phase. */
export interface BenchStatus {
  phase: "waiting" | "recording" | "saving";
  game: string;
  source: string;
  elapsed: number;
  total: number;
  fps: number | null;
  frames: number;
}

export type Release = JsonObject & {
  version: string;
  channel: string;
  date: string;
  notes?: Notes;
};

export interface Notes {
  summary?: string;
  features?: string[];
  changes?: string[];
  fixes?: string[];
  knownIssues?: string[];
}

export type UpdateInfo = JsonObject & {
  current: string;
  /** Whether an update server is set up at all. */
  configured?: boolean;
  channel: string;
  /** When the last check ran; null before any. */
  checked?: string | null;
  available: Release | null;
  snoozed: boolean;
  /** The offered version is the one whose last installation was rolled back. */
  failed?: boolean;
  previous?: Release | null;
  history?: Release[];
};

export type Compatibility =
  | { kind: "ok" }
  | { kind: "backup"; file: string; date: string }
  | { kind: "blocked"; reason: string };

export interface DownloadProgress {
  id: string;
  done: number;
  total: number | null;
}
export interface PartStatus {
  name: string;
  installed: boolean;
  version: string | null;
}
export interface CheckedInstaller {
  path: string;
  sha256: string;
  hash_confirmed: boolean;
  signer: string | null;
}
export type ToolStatus = JsonObject & {
  id: string;
  name: string;
  installed: boolean;
  running: boolean;
};
/** What list_tools answers for one tool, in full. */
export type ToolListEntry = {
  id: string;
  name: string;
  description: string;
  features: string[];
  publisher: string;
  page: string;
  hint: string;
  viaBrowser: boolean;
  installed: boolean;
  running: boolean;
  parts: PartStatus[];
  ready: CheckedInstaller | null;
};
export interface ToolOffer {
  url: string;
  host: string;
  file: string;
  version: string;
  size: number | null;
  sha256: string | null;
}

/** The overlay's live values; every one of them may be missing. */
export interface OverlayPayload {
  fps?: number | null;
  frametime?: number | null;
  cpu?: number | null;
  core?: number | null;
  cpuTemp?: number | null;
  gpuTemp?: number | null;
  gpu?: number | null;
  gpuClock?: number | null;
  gpuPower?: number | null;
  vram?: number | null;
  vramTotal?: number | null;
  ram?: number | null;
  ramTotal?: number | null;
  background?: number | null;
  top?: { app: string; cpu: number } | null;
  bench?: BenchStatus | null;
  profile?: string | null;
}
