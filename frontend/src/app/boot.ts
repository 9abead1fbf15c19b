import type { api as programApi } from "../api";
import type {
  AppInfo,
  Profile,
  SessionReport,
  Settings,
  Snapshot,
  Theme,
  UpdateInfo,
} from "../records";

export interface Loaded {
  info: AppInfo;
  settings: Settings;
  themes: Theme[];
  profiles: Profile[];
  active: SessionReport | null;
  update: UpdateInfo | null;
}

type BootApi = Pick<
  typeof programApi,
  | "appInfo"
  | "settings"
  | "themes"
  | "profiles"
  | "activeReport"
  | "updateInfo"
  | "snapshot"
  | "ready"
>;

interface BootSteps {
  loaded: (state: Loaded) => void;
  snapshot: (snapshot: Snapshot) => void;
}

/**
 * The main window's start. app_ready comes last: it tells an update's supervisor that this version
 * runs, so it must not be said before everything the window needs has been read. Any failure
 * rejects and stops the rest.
 */
export async function boot(api: BootApi, steps: BootSteps): Promise<AppInfo> {
  // All at once: each round trip waits for a turn of the program's main loop, which is busy
  // starting up.
  const [info, settings, themes, profiles, active, update] = await Promise.all([
    api.appInfo(),
    api.settings(),
    api.themes(),
    api.profiles(),
    api.activeReport(),
    api.updateInfo(),
  ]);
  steps.loaded({ info, settings, themes, profiles, active, update });
  const snapshot = await api.snapshot();
  if (snapshot) steps.snapshot(snapshot);
  await api.ready();
  return info;
}
