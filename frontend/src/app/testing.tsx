// Test helpers: a store without a program behind it.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { applyTheme, errorText, findTheme, type ThemeColors } from "../kit";
import type { Plan, PlanItem, SessionItem, SessionReport, Settings } from "../records";
import { LiveContext, LiveStore, type LiveState } from "./liveStore";
import { StoreContext, type AppStoreValue, type ToastTone } from "./storeContext";

export interface FakeStore extends AppStoreValue {
  shown: [string, ToastTone][];
  /** The live values; a test pushes a snapshot into it as a tick would. */
  live: LiveStore;
}

export function fakeStore({
  snapshot,
  history,
  ...overrides
}: Partial<AppStoreValue & LiveState> = {}): FakeStore {
  const shown: [string, ToastTone][] = [];
  const toast = vi.fn((text: string, tone: ToastTone = "ok") => {
    shown.push([text, tone]);
  });
  // As the real store: the edited colours over the chosen theme, or the chosen theme again.
  const preview = vi.fn((colors: ThemeColors | null) => {
    applyTheme(colors ?? findTheme(store.settings.theme, store.themes).colors);
  });
  const store: FakeStore = {
    shown,
    live: new LiveStore({ snapshot: snapshot ?? null, history: history ?? [] }),
    info: {
      version: "0.12.0",
      dataDir: "/d",
      outcome: null,
      presentmon: false,
      updateKey: true,
    },
    settings: { theme: "dark-violet", reduceMotion: false } as Settings,
    themes: [],
    profiles: [],
    active: null,
    update: null,
    patch: vi.fn(() => Promise.resolve(true)),
    reload: vi.fn(() => Promise.resolve()),
    reloadThemes: vi.fn(() => Promise.resolve()),
    preview,
    setUpdate: vi.fn(),
    toast,
    run: async <T,>(call: Promise<T>, okText?: string) => {
      try {
        const result = await call;
        if (okText !== undefined) toast(okText, "ok");
        return result;
      } catch (error) {
        toast(errorText(error), "bad");
        return undefined;
      }
    },
    confirm: vi.fn(() => Promise.resolve(true)),
    toasts: [],
    dismissToast: vi.fn(),
    confirmation: null,
    answerConfirm: vi.fn(),
    ...overrides,
  };
  return store;
}

/** The element under the store's providers, also for a rerender with a changed store. */
export function withStore(ui: ReactNode, store: FakeStore) {
  return (
    <StoreContext.Provider value={store}>
      <LiveContext.Provider value={store.live}>{ui}</LiveContext.Provider>
    </StoreContext.Provider>
  );
}

export function renderWithStore(ui: ReactNode, store: FakeStore = fakeStore()) {
  return { store, ...render(withStore(ui, store)) };
}

export function planItem(key: string, fields: Partial<PlanItem> = {}): PlanItem {
  return {
    key,
    title: `Schritt ${key}`,
    current: "Aus",
    target: "Ein",
    state: "change",
    note: "",
    risk: "low",
    admin: false,
    reboot: false,
    selected: true,
    optional: false,
    ...fields,
  };
}

export function plan(items: PlanItem[], fields: Partial<Plan> = {}): Plan {
  return {
    profileId: "p1",
    profileName: "Gaming",
    fingerprint: "f00d",
    replaces: null,
    items,
    ...fields,
  };
}

export function reportItem(
  id: number,
  status: string,
  fields: Partial<SessionItem> = {},
): SessionItem {
  return {
    id,
    title: `Punkt ${String(id)}`,
    status,
    message: "",
    before: "Aus",
    after: "Ein",
    ...fields,
  };
}

export function report(
  status: string,
  items: SessionItem[],
  profileName = "Gaming",
): SessionReport {
  return {
    session: {
      id: "s1",
      profileId: "p1",
      profileName,
      startedAt: "2026-12-26T10:00:00+01:00",
      endedAt: null,
      trigger: "Von Hand",
      status,
    },
    items,
  };
}

/** A promise with its settle functions, to hold a command until the test lets it answer. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
