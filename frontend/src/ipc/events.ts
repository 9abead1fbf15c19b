import { listen, type EventHandler, type Unlisten } from "./transport";

/** Every event the program sends; "overlay-data" reaches the overlay window only. */
export const programEvents = [
  "settings-changed",
  "session-changed",
  "snapshot",
  "overlay-data",
  "hotkeys-applied",
  "bench-status",
  "bench-done",
  "bench-error",
  "update-info",
  "update-progress",
  "tool-progress",
  "review-profile",
  "restore-report",
  "confirm-quit",
] as const;

export type ProgramEvent = (typeof programEvents)[number];

/** Subscribes to one event; failures of subscriptions are not reported. */
export function subscribe(event: ProgramEvent, handler: EventHandler): Unlisten {
  let unlisten: Unlisten | undefined;
  let ended = false;
  listen(event, handler).then(
    (stop) => {
      if (ended) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  return () => {
    ended = true;
    unlisten?.();
  };
}
