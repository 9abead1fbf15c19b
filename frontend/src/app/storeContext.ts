import { createContext, useContext, type ReactNode } from "react";
import type { AppInfo, Profile, SessionReport, Settings, Theme, UpdateInfo } from "../records";
import type { ThemeColors } from "../kit";

export type ToastTone = "ok" | "bad";

export interface Toast {
  id: number;
  tone: ToastTone;
  text: string;
}

export interface ConfirmRequest {
  title: string;
  text: ReactNode;
  yes: string;
  danger?: boolean;
}

/**
 * The main window's shared state and the actions every page may use; the snapshot and its history
 * are in the live store (liveStore.ts).
 */
export interface AppStoreValue {
  info: AppInfo;
  settings: Settings;
  themes: Theme[];
  profiles: Profile[];
  active: SessionReport | null;
  update: UpdateInfo | null;
  patch: (partial: Partial<Settings>) => Promise<boolean>;
  reload: () => Promise<void>;
  reloadThemes: () => Promise<void>;
  /** Colours shown over the chosen theme while one is edited; null shows the chosen one again. */
  preview: (colors: ThemeColors | null) => void;
  setUpdate: (update: UpdateInfo | null) => void;
  toast: (text: string, tone?: ToastTone) => void;
  run: <T>(call: Promise<T>, okText?: string) => Promise<T | undefined>;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  // What the shell draws over everything.
  toasts: Toast[];
  dismissToast: (id: number) => void;
  confirmation: ConfirmRequest | null;
  answerConfirm: (yes: boolean) => void;
}

export const StoreContext = createContext<AppStoreValue | null>(null);

export function useStore(): AppStoreValue {
  const store = useContext(StoreContext);
  if (!store) throw new Error("Store fehlt");
  return store;
}
