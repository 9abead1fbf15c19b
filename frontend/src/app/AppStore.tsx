import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { api } from "../api";
import { subscribe } from "../ipc/events";
import { applyTheme, errorText, findTheme, type ThemeColors } from "../kit";
import type {
  AppInfo,
  Profile,
  SessionReport,
  Settings,
  Snapshot,
  Theme,
  UpdateInfo,
} from "../records";
import { boot, type Loaded } from "./boot";
import { LiveContext, LiveStore } from "./liveStore";
import { LoadFailed } from "./LoadFailed";
import { PatchQueue } from "./patchQueue";
import {
  StoreContext,
  type AppStoreValue,
  type ConfirmRequest,
  type Toast,
  type ToastTone,
} from "./storeContext";
import { pushToast, toastMs, ToastTimers } from "./toasts";

interface PendingConfirm {
  request: ConfirmRequest;
  resolve: (yes: boolean) => void;
}

/** Holds the main window's state, runs its start and hands the store to everything inside. */
export function AppStore({ children }: { children: ReactNode }) {
  const [failure, setFailure] = useState<string | null>(null);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [settings, setSettingsState] = useState<Settings | null>(null);
  const [themes, setThemes] = useState<Theme[]>([]);
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [active, setActive] = useState<SessionReport | null>(null);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  // The snapshot and the history change every tick; they live apart from the rest.
  const [live] = useState(() => new LiveStore());
  const [preview, setPreview] = useState<ThemeColors | null>(null);
  const [toasts, setToasts] = useState<Toast[]>([]);
  const [pendingConfirm, setPendingConfirm] = useState<PendingConfirm | null>(null);

  // The latest settings without waiting for a render: patches merge over it.
  const [patches] = useState(() => new PatchQueue<Settings>(setSettingsState));
  const setSettings = useCallback(
    (next: Settings) => {
      patches.set(next);
      setSettingsState(next);
    },
    [patches],
  );

  const [toastTimers] = useState(() => new ToastTimers());
  const dismissToast = useCallback((id: number) => {
    setToasts((list) => list.filter((toast) => toast.id !== id));
  }, []);
  const toast = useCallback(
    (text: string, tone: ToastTone = "ok") => {
      const id = toastTimers.nextId();
      setToasts((list) => pushToast(list, { id, tone, text }));
      toastTimers.after(toastMs[tone], () => {
        dismissToast(id);
      });
    },
    [dismissToast, toastTimers],
  );
  useEffect(
    () => () => {
      toastTimers.clear();
    },
    [toastTimers],
  );

  const run = useCallback(
    async <T,>(call: Promise<T>, okText?: string): Promise<T | undefined> => {
      try {
        const result = await call;
        if (okText !== undefined) toast(okText, "ok");
        return result;
      } catch (error) {
        toast(errorText(error), "bad");
        return undefined;
      }
    },
    [toast],
  );

  const reload = useCallback(async () => {
    const lists = await run(Promise.all([api.profiles(), api.activeReport()]));
    if (!lists) return;
    setProfiles(lists[0]);
    setActive(lists[1]);
  }, [run]);

  const reloadThemes = useCallback(async () => {
    const list = await run(api.themes());
    if (list) setThemes(list);
  }, [run]);

  const patch = useCallback(
    (partial: Partial<Settings>) =>
      patches.patch(partial, async (record) => (await run(api.saveSettings(record))) !== undefined),
    [patches, run],
  );

  const confirm = useCallback((request: ConfirmRequest) => {
    return new Promise<boolean>((resolve) => {
      setPendingConfirm((earlier) => {
        // Only one question at a time; one still open counts as not confirmed.
        earlier?.resolve(false);
        return { request, resolve };
      });
    });
  }, []);
  const answerConfirm = useCallback((yes: boolean) => {
    setPendingConfirm((pending) => {
      pending?.resolve(yes);
      return null;
    });
  }, []);

  const onSnapshot = useCallback(
    (next: Snapshot) => {
      live.push(next);
    },
    [live],
  );

  // The start, with the store's own subscriptions made at the same time as its first reads.
  useEffect(() => {
    let gone = false;
    const stops = [
      subscribe("snapshot", (payload) => {
        onSnapshot(payload as Snapshot);
      }),
      subscribe("session-changed", () => {
        void reload();
      }),
      subscribe("settings-changed", (payload) => {
        setSettings(payload as Settings);
        void reloadThemes();
        void reload();
      }),
      subscribe("update-info", (payload) => {
        setUpdate(payload as UpdateInfo);
      }),
    ];
    boot(api, {
      loaded: (state: Loaded) => {
        if (gone) return;
        setThemes(state.themes);
        setProfiles(state.profiles);
        setActive(state.active);
        setUpdate(state.update);
        setSettings(state.settings);
        setInfo(state.info);
      },
      snapshot: (next) => {
        if (!gone) onSnapshot(next);
      },
    }).then(
      (started) => {
        if (gone || !started.outcome) return;
        toast(started.outcome.message, started.outcome.ok ? "ok" : "bad");
      },
      (error: unknown) => {
        if (!gone) setFailure(errorText(error));
      },
    );
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, [onSnapshot, reload, reloadThemes, setSettings, toast]);

  // Colours and motion follow the settings and the themes, wherever a change came from; a theme
  // being edited stays on top of them.
  useEffect(() => {
    if (!settings) return;
    applyTheme(preview ?? findTheme(settings.theme, themes).colors);
    document.documentElement.classList.toggle("still", settings.reduceMotion);
  }, [settings, themes, preview]);

  const value = useMemo<AppStoreValue | null>(
    () =>
      info && settings
        ? {
            info,
            settings,
            themes,
            profiles,
            active,
            update,
            patch,
            reload,
            reloadThemes,
            preview: setPreview,
            setUpdate,
            toast,
            run,
            confirm,
            toasts,
            dismissToast,
            confirmation: pendingConfirm?.request ?? null,
            answerConfirm,
          }
        : null,
    [
      info,
      settings,
      themes,
      profiles,
      active,
      update,
      patch,
      reload,
      reloadThemes,
      setPreview,
      toast,
      run,
      confirm,
      toasts,
      dismissToast,
      pendingConfirm,
      answerConfirm,
    ],
  );

  if (failure !== null) return <LoadFailed text={failure} />;
  // Until then the window's own background shows.
  if (!value) return null;
  return (
    <StoreContext.Provider value={value}>
      <LiveContext.Provider value={live}>{children}</LiveContext.Provider>
    </StoreContext.Provider>
  );
}
