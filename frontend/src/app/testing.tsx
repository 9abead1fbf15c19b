// Test helpers: a store without a program behind it.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { applyTheme, errorText, findTheme, type ThemeColors } from "../kit";
import type { Plan, PlanItem, SessionItem, SessionReport, Settings } from "../records";
import { StoreContext, type AppStoreValue, type ToastTone } from "./storeContext";

export interface FakeStore extends AppStoreValue {
  shown: [string, ToastTone][];
}

export function fakeStore(overrides: Partial<AppStoreValue> = {}): FakeStore {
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
    snapshot: null,
    history: [],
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

export function renderWithStore(ui: ReactNode, store: FakeStore = fakeStore()) {
  return { store, ...render(<StoreContext.Provider value={store}>{ui}</StoreContext.Provider>) };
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
