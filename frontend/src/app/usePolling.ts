import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import { useStore } from "./storeContext";

function windowHidden(): boolean {
  return document.visibilityState === "hidden";
}

/**
 * Loads when the page appears and whenever the dependencies change; with an interval also at that
 * pace, skipping rounds while the window is minimised or in the tray. A failed round keeps the data.
 */
export function usePolling<T>(
  load: () => Promise<T>,
  deps: DependencyList,
  intervalMs?: number,
): [T | undefined, () => Promise<void>] {
  const { run } = useStore();
  const [data, setData] = useState<T | undefined>(undefined);
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  });

  const reload = useCallback(async () => {
    const result = await run(loadRef.current());
    if (result !== undefined) setData(() => result);
  }, [run]);

  useEffect(() => {
    void reload();
    if (intervalMs === undefined) return;
    const timer = setInterval(() => {
      if (!windowHidden()) void reload();
    }, intervalMs);
    return () => {
      clearInterval(timer);
    };
    // The caller's dependencies decide when the loading call counts as new.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reload, intervalMs, ...deps]);

  return [data, reload];
}
