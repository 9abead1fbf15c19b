import { createContext, useContext, useSyncExternalStore } from "react";
import type { Snapshot } from "../records";
import { appendHistory, type HistoryPoint } from "./history";

/** What changes with every tick: the latest snapshot and the load of the last minutes. */
export interface LiveState {
  snapshot: Snapshot | null;
  history: readonly HistoryPoint[];
}

/**
 * Next with every part that equals its counterpart in earlier replaced by that counterpart, so a
 * part that did not change keeps its identity from one tick to the next.
 */
export function keepUnchanged<T>(earlier: unknown, next: T): T {
  if (Object.is(earlier, next)) return next;
  if (typeof earlier !== "object" || typeof next !== "object" || earlier === null || next === null)
    return next;
  if (Array.isArray(next)) {
    if (!Array.isArray(earlier) || earlier.length !== next.length) return next;
    const kept: unknown[] = next.map((item: unknown, index) => keepUnchanged(earlier[index], item));
    return (kept.every((item, index) => item === earlier[index]) ? earlier : kept) as T;
  }
  if (Array.isArray(earlier)) return next;
  const before = earlier as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const keys = Object.keys(after);
  let same = keys.length === Object.keys(before).length;
  const kept: Record<string, unknown> = {};
  for (const key of keys) {
    kept[key] = key in before ? keepUnchanged(before[key], after[key]) : after[key];
    if (kept[key] !== before[key]) same = false;
  }
  return (same ? earlier : kept) as T;
}

/**
 * The live values outside React's state, so that a tick re-renders only the components whose
 * selected value changed, not everything that reads the main store.
 */
export class LiveStore {
  private state: LiveState;
  private readonly listeners = new Set<() => void>();

  constructor(state: Partial<LiveState> = {}) {
    this.state = { snapshot: state.snapshot ?? null, history: state.history ?? [] };
  }

  readonly get = (): LiveState => this.state;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  push(next: Snapshot) {
    const snapshot = keepUnchanged(this.state.snapshot, next);
    this.state = { snapshot, history: appendHistory(this.state.history, snapshot) };
    for (const listener of this.listeners) listener();
  }
}

export const LiveContext = createContext<LiveStore | null>(null);

/**
 * One value of the live state; the component re-renders only when it changes. The selector
 * returns a plain value or a part of the state as it is, never a new object or array: parts that
 * did not change keep their identity, new ones would re-render on every call.
 */
export function useLive<T>(select: (state: LiveState) => T): T {
  const store = useContext(LiveContext);
  if (!store) throw new Error("Live-Werte fehlen");
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}
