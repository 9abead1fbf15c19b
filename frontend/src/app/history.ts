import type { Snapshot } from "../records";
import { share } from "./share";

/** One point of the dashboard's load chart. */
export interface HistoryPoint {
  t: number;
  cpu: number;
  gpu: number | null;
  ram: number | null;
}

export const historyLength = 60;

export function historyPoint(snapshot: Snapshot): HistoryPoint {
  return {
    t: snapshot.at,
    cpu: snapshot.cpu.usage,
    gpu: snapshot.gpus[0]?.usage ?? null,
    ram: share(snapshot.memoryUsed, snapshot.memoryTotal),
  };
}

/** The history with one more point, keeping the newest 60. */
export function appendHistory(
  history: readonly HistoryPoint[],
  snapshot: Snapshot,
): HistoryPoint[] {
  return [...history, historyPoint(snapshot)].slice(-historyLength);
}
