import { afterEach, expect, test, vi } from "vitest";

const host = globalThis as { setImmediate?: unknown };
const nodeSetImmediate = host.setImmediate;

afterEach(() => {
  host.setImmediate = nodeSetImmediate;
  vi.unstubAllGlobals();
  vi.resetModules();
});

test("React's scheduler runs its work from timeouts, never through a MessageChannel", async () => {
  delete host.setImmediate;
  const channel = vi.fn();
  vi.stubGlobal("MessageChannel", channel);
  vi.resetModules();
  await import("./hostTimers");
  const scheduler = await import("scheduler");
  const ran = await new Promise<boolean>((resolve) => {
    scheduler.unstable_scheduleCallback(scheduler.unstable_NormalPriority, () => {
      resolve(true);
    });
  });
  expect(ran).toBe(true);
  expect(channel).not.toHaveBeenCalled();
});
