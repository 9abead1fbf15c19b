// @vitest-environment jsdom
import { useEffect, type ReactNode } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { api } from "../api";
import type { EventHandler } from "../ipc/transport";
import { findTheme } from "../kit";
import type { Settings, Snapshot } from "../records";
import { AppStore } from "./AppStore";
import { historyPoint, type HistoryPoint } from "./history";
import { keepUnchanged, useLive } from "./liveStore";
import { useStore, type AppStoreValue } from "./storeContext";
import { deferred } from "./testing";
import { Toasts } from "./Toasts";
import { ConfirmDialog } from "./ConfirmDialog";
import { usePolling } from "./usePolling";

const calls: string[] = [];
const handlers = new Map<string, EventHandler>();

vi.mock("../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    calls.push(`subscribe ${event}`);
    handlers.set(event, handler);
    return () => undefined;
  },
}));

vi.mock("../api", () => ({
  api: {
    appInfo: vi.fn(),
    settings: vi.fn(),
    themes: vi.fn(),
    profiles: vi.fn(),
    activeReport: vi.fn(),
    updateInfo: vi.fn(),
    snapshot: vi.fn(),
    ready: vi.fn(),
    saveSettings: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

const settings = {
  theme: "dark-violet",
  reduceMotion: false,
  monitorIntervalMs: 2000,
} as unknown as Settings;
const snapshot = {
  at: 1000,
  cpu: { usage: 12 },
  gpus: [],
  memoryUsed: 8,
  memoryTotal: 16,
} as unknown as Snapshot;

function answer(name: keyof typeof mocked, value: unknown) {
  (mocked[name] as unknown as Mock<() => Promise<unknown>>).mockImplementation(() => {
    calls.push(name);
    return Promise.resolve(value);
  });
}

let store: AppStoreValue | null = null;
let history: readonly HistoryPoint[] = [];
function Probe({ onStore }: { onStore: (value: AppStoreValue) => void }) {
  const value = useStore();
  const live = useLive((s) => s.history);
  useEffect(() => {
    onStore(value);
    history = live;
  });
  return <p>geladen</p>;
}

function start(extra: ReactNode = null) {
  render(
    <AppStore>
      <Probe
        onStore={(value) => {
          store = value;
        }}
      />
      <Toasts />
      <ConfirmDialog />
      {extra}
    </AppStore>,
  );
}

// The probe hands the store over in an effect, which may run after its text is on screen.
async function loaded() {
  await waitFor(() => {
    expect(store).not.toBeNull();
  });
}

function current(): AppStoreValue {
  if (!store) throw new Error("not loaded");
  return store;
}

beforeEach(() => {
  calls.length = 0;
  handlers.clear();
  store = null;
  history = [];
  vi.resetAllMocks();
  answer("appInfo", { version: "0.12.0", outcome: null });
  answer("settings", settings);
  answer("themes", []);
  answer("profiles", []);
  answer("activeReport", null);
  answer("updateInfo", { available: null, snoozed: false });
  answer("snapshot", snapshot);
  answer("ready", null);
  answer("saveSettings", null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.documentElement.removeAttribute("style");
  document.documentElement.className = "";
});

describe("the start of the main window", () => {
  it("subscribes, reads in order and says app_ready last", async () => {
    start();
    await waitFor(() => {
      expect(calls).toContain("ready");
    });
    expect(calls).toEqual([
      "subscribe snapshot",
      "subscribe session-changed",
      "subscribe settings-changed",
      "subscribe update-info",
      "appInfo",
      "settings",
      "themes",
      "profiles",
      "activeReport",
      "updateInfo",
      "snapshot",
      "ready",
    ]);
    expect(screen.getByText("geladen")).toBeDefined();
    await waitFor(() => {
      expect(history).toEqual([{ t: 1000, cpu: 12, gpu: null, ram: 50 }]);
    });
  });

  it("asks for all of its start data at once, not one answer after the other", async () => {
    const appInfo = deferred<unknown>();
    (mocked.appInfo as unknown as Mock<() => Promise<unknown>>).mockImplementation(() => {
      calls.push("appInfo");
      return appInfo.promise;
    });
    start();
    await waitFor(() => {
      expect(calls).toContain("updateInfo");
    });
    expect(calls.slice(-6)).toEqual([
      "appInfo",
      "settings",
      "themes",
      "profiles",
      "activeReport",
      "updateInfo",
    ]);
    expect(screen.queryByText("geladen")).toBeNull();
    await act(async () => {
      appInfo.resolve({ version: "0.12.0", outcome: null });
      await appInfo.promise;
    });
    expect(await screen.findByText("geladen")).toBeDefined();
  });

  it("shows the error page when a read fails, and never says it is ready", async () => {
    mocked.themes.mockRejectedValue("Die Datenbank ist gesperrt.");
    start();
    expect(await screen.findByText("Pelvaro konnte nicht geladen werden")).toBeDefined();
    expect(screen.getByText("Die Datenbank ist gesperrt.")).toBeDefined();
    expect(screen.queryByText("geladen")).toBeNull();
    expect(mocked.ready).not.toHaveBeenCalled();
  });

  it("shows the outcome of the last update once", async () => {
    answer("appInfo", {
      version: "0.12.0",
      outcome: { ok: false, message: "Das Update ist fehlgeschlagen." },
    });
    start();
    expect(await screen.findByText("Das Update ist fehlgeschlagen.")).toBeDefined();
  });
});

describe("patch", () => {
  it("keeps both of two changes made close together", async () => {
    start();
    await loaded();
    const first = deferred<null>();
    mocked.saveSettings.mockReturnValueOnce(first.promise).mockResolvedValueOnce(null);

    let results: Promise<boolean[]> = Promise.resolve([]);
    act(() => {
      results = Promise.all([
        current().patch({ monitorIntervalMs: 5000 }),
        current().patch({ reduceMotion: true }),
      ]);
    });
    // The second waits for the first instead of saving a record without it.
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(mocked.saveSettings).toHaveBeenCalledOnce();
    await act(async () => {
      first.resolve(null);
      expect(await results).toEqual([true, true]);
    });
    expect(mocked.saveSettings.mock.calls.map(([record]) => record)).toEqual([
      { ...settings, monitorIntervalMs: 5000 },
      { ...settings, monitorIntervalMs: 5000, reduceMotion: true },
    ]);
    expect(current().settings).toEqual({
      ...settings,
      monitorIntervalMs: 5000,
      reduceMotion: true,
    });
    expect(document.documentElement.classList.contains("still")).toBe(true);
  });

  it("does not carry a change whose save failed into the next", async () => {
    start();
    await loaded();
    mocked.saveSettings
      .mockRejectedValueOnce("Aktualisierungsintervall muss zwischen 1000 und 10000 liegen.")
      .mockResolvedValueOnce(null);
    let results: Promise<boolean[]> = Promise.resolve([]);
    act(() => {
      results = Promise.all([
        current().patch({ monitorIntervalMs: 99 }),
        current().patch({ reduceMotion: true }),
      ]);
    });
    await act(async () => {
      expect(await results).toEqual([false, true]);
    });
    expect(mocked.saveSettings.mock.calls[1]?.[0]).toEqual({ ...settings, reduceMotion: true });
    expect(
      screen.getByText("Aktualisierungsintervall muss zwischen 1000 und 10000 liegen."),
    ).toBeDefined();
  });

  it("keeps a theme's preview over every settings change until it is dropped", async () => {
    start();
    await loaded();
    const edited = { ...findTheme("dark-violet", []).colors, accent: "#22aa55" };
    act(() => {
      current().preview(edited);
    });
    expect(document.documentElement.style.getPropertyValue("--c-accent")).toBe("#22aa55");
    act(() => {
      handlers.get("settings-changed")?.({ ...settings, reduceMotion: true });
    });
    await act(async () => {
      await current().patch({ monitorIntervalMs: 5000 });
    });
    expect(document.documentElement.style.getPropertyValue("--c-accent")).toBe("#22aa55");
    act(() => {
      current().preview(null);
    });
    expect(document.documentElement.style.getPropertyValue("--c-accent")).toBe(
      findTheme(settings.theme, []).colors.accent,
    );
  });

  it("merges over what the program sent since", async () => {
    start();
    await loaded();
    act(() => {
      handlers.get("settings-changed")?.({ ...settings, theme: "off-white" });
    });
    await act(async () => {
      await current().patch({ reduceMotion: true });
    });
    expect(mocked.saveSettings).toHaveBeenCalledWith({
      ...settings,
      theme: "off-white",
      reduceMotion: true,
    });
    // The new theme's colours are on the document at once.
    expect(document.documentElement.style.getPropertyValue("--c-background")).toBe("#f6f3ee");
  });
});

describe("toasts", () => {
  it("keeps four at most and lets ok go after 4.5 s, bad after 9 s", async () => {
    start();
    await loaded();
    vi.useFakeTimers();
    act(() => {
      current().toast("eins", "bad");
      for (const text of ["zwei", "drei", "vier", "fünf"]) current().toast(text);
    });
    const shown = () => screen.queryAllByRole("status").map((toast) => toast.textContent);
    expect(shown()).toEqual(["zwei", "drei", "vier", "fünf"]);
    act(() => {
      current().toast("schlecht", "bad");
    });
    act(() => {
      vi.advanceTimersByTime(4500);
    });
    expect(shown()).toEqual(["schlecht"]);
    act(() => {
      vi.advanceTimersByTime(4499);
    });
    expect(shown()).toEqual(["schlecht"]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(shown()).toEqual([]);
  });

  it("closes one by its button", async () => {
    start();
    await loaded();
    act(() => {
      current().toast("Gespeichert.");
    });
    fireEvent.click(screen.getByRole("button", { name: "Meldung schließen" }));
    expect(screen.queryByText("Gespeichert.")).toBeNull();
  });
});

describe("confirm", () => {
  it.each([
    [
      "the yes button",
      () => fireEvent.click(screen.getByRole("button", { name: "Löschen" })),
      true,
    ],
    ["Abbrechen", () => fireEvent.click(screen.getByRole("button", { name: "Abbrechen" })), false],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" }), false],
  ])("answers %s with %s", async (_, answerIt, yes) => {
    start();
    await loaded();
    let answered: Promise<boolean> = Promise.resolve(!yes);
    act(() => {
      answered = current().confirm({
        title: "Design löschen?",
        text: "Weg ist weg.",
        yes: "Löschen",
      });
    });
    expect(screen.getByRole("dialog", { name: "Design löschen?" })).toBeDefined();
    act(() => {
      answerIt();
    });
    expect(await answered).toBe(yes);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("usePolling", () => {
  function Polled({ load }: { load: () => Promise<number> }) {
    const [data] = usePolling(load, [], 5000);
    return <p>{`Daten: ${String(data)}`}</p>;
  }

  it("skips its rounds while the window is hidden and keeps the data of a failed round", async () => {
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const load = vi.fn<() => Promise<number>>().mockResolvedValueOnce(1);
    // The interval starts with the page, so the clock is a fake one from the beginning.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    start(<Polled load={load} />);
    expect(await screen.findByText("Daten: 1")).toBeDefined();

    visibility = "hidden";
    await act(async () => {
      await vi.advanceTimersByTimeAsync(15000);
    });
    expect(load).toHaveBeenCalledOnce();

    visibility = "visible";
    load.mockRejectedValueOnce("Die Prozessliste ist nicht lesbar.");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(load).toHaveBeenCalledTimes(2);
    expect(screen.getByText("Daten: 1")).toBeDefined();
    expect(screen.getByText("Die Prozessliste ist nicht lesbar.")).toBeDefined();
  });
});

describe("the live values", () => {
  it("re-render on a snapshot only what reads a changed one, not the consumers of the store", async () => {
    const renders = { store: 0, cpu: 0, os: 0 };
    function StoreReader() {
      useStore();
      useEffect(() => {
        renders.store += 1;
      });
      return null;
    }
    function CpuReader() {
      const usage = useLive((s) => s.snapshot?.cpu.usage);
      useEffect(() => {
        renders.cpu += 1;
      });
      return <p>{`CPU ${String(usage)}`}</p>;
    }
    function OsReader() {
      const os = useLive((s) => s.snapshot?.os);
      useEffect(() => {
        renders.os += 1;
      });
      return <p>{`OS ${String(os)}`}</p>;
    }
    start(
      <>
        <StoreReader />
        <CpuReader />
        <OsReader />
      </>,
    );
    expect(await screen.findByText("CPU 12")).toBeDefined();
    const before = { ...renders };
    act(() => {
      handlers.get("snapshot")?.({ ...snapshot, at: 3000, cpu: { usage: 40 } });
    });
    expect(screen.getByText("CPU 40")).toBeDefined();
    expect(renders).toEqual({ ...before, cpu: before.cpu + 1 });
    await waitFor(() => {
      expect(history.map((point) => point.cpu)).toEqual([12, 40]);
    });
  });

  it("keep the identity of every part that did not change", () => {
    const earlier = { cpu: { usage: 1, name: "A" }, gpus: [{ usage: 2 }], top: [{ app: "x" }] };
    const same = keepUnchanged(earlier, structuredClone(earlier));
    expect(same).toBe(earlier);

    const next = keepUnchanged(earlier, {
      ...structuredClone(earlier),
      cpu: { usage: 5, name: "A" },
    });
    expect(next).not.toBe(earlier);
    expect(next.cpu).toEqual({ usage: 5, name: "A" });
    expect(next.gpus).toBe(earlier.gpus);
    expect(next.top).toBe(earlier.top);

    // A list of another length, a key more or less, null or a value of another kind are new.
    for (const changed of [
      { ...earlier, top: [...earlier.top, { app: "y" }] },
      { ...earlier, top: [] },
      { ...earlier, extra: 1 },
      { cpu: earlier.cpu, gpus: earlier.gpus },
      { ...earlier, gpus: null },
      { ...earlier, gpus: { 0: { usage: 2 } } },
    ])
      expect(keepUnchanged(earlier, structuredClone(changed))).toEqual(changed);
  });
});

describe("historyPoint", () => {
  it.each([
    ["a memory total of 0", { memoryUsed: 5, memoryTotal: 0 }, null],
    ["half the memory in use", { memoryUsed: 8, memoryTotal: 16 }, 50],
  ])("%s", (_, memory, ram) => {
    expect(historyPoint({ ...snapshot, ...memory }).ram).toBe(ram);
  });
});
