/**
 * The program's records as the commands send them. Each page gives a record its fields when it
 * starts reading them; until then a record is a JSON object with its own keys.
 */
export type JsonObject = Record<string, unknown>;

export type AppInfo = JsonObject;
export type Settings = JsonObject;
export type Theme = JsonObject;
export type LogEntry = JsonObject;
export type BackupFile = JsonObject;
export type Snapshot = JsonObject;
export type ProcessEntry = JsonObject;
export type PickedProgram = { name: string; exe: string; class: string; note: string };
export type AutostartEntry = JsonObject;
export type MeasureList = JsonObject;
export type Profile = JsonObject & { id: string; name: string };
export type ImportReview = JsonObject;
export type Conflict = "skip" | "replace" | "copy";
export type Plan = JsonObject;
export type SessionReport = JsonObject;
export type Session = JsonObject;
export type OriginItem = JsonObject;
export type ResultLine = JsonObject;
export type GameNotice = JsonObject;
export type Benchmark = JsonObject;
export type ChartPoint = JsonObject;
export type BenchStatus = JsonObject;
export type UpdateInfo = JsonObject;
export type Compatibility = JsonObject;
export type ToolStatus = JsonObject;
export type ToolOffer = JsonObject;
export type CheckedInstaller = JsonObject;
export type OverlayPayload = JsonObject;
