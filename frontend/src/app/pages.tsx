import { lazy, Suspense, type ReactNode } from "react";
import type { SessionReport } from "../records";
import type { ActivationTrigger } from "./dialogs/ActivationDialog";
import { DashboardView } from "../pages/dashboard/DashboardView";
import type { RouteId } from "./routes";

// The window opens on the dashboard, so only its code is read at the start; every other page is
// loaded from the program's own files when it is first shown.
const ProfilesView = lazy(async () => ({
  default: (await import("../pages/profiles/ProfilesView")).ProfilesView,
}));
const OptimizationsView = lazy(async () => ({
  default: (await import("../pages/optimize/OptimizationsView")).OptimizationsView,
}));
const ProcessesView = lazy(async () => ({
  default: (await import("../pages/process/ProcessesView")).ProcessesView,
}));
const HistoryView = lazy(async () => ({
  default: (await import("../pages/history/HistoryView")).HistoryView,
}));
const SettingsView = lazy(async () => ({
  default: (await import("../pages/settings/SettingsView")).SettingsView,
}));
const BenchmarksView = lazy(async () => ({
  default: (await import("../pages/bench/BenchmarksView")).BenchmarksView,
}));
const ToolsView = lazy(async () => ({ default: (await import("../pages/tools")).ToolsView }));

/** What the shell hands to the pages. */
export interface PageProps {
  go: (route: RouteId, section?: string) => void;
  activate: (profileId: string, trigger?: ActivationTrigger) => void;
  /** Shows what a restore left open, as the program's own restores do. */
  showReport: (report: SessionReport) => void;
  section: string;
  setSection: (section: string) => void;
}

const pages: Record<RouteId, (props: PageProps) => ReactNode> = {
  profiles: ({ activate, showReport }) => (
    <ProfilesView activate={activate} showReport={showReport} />
  ),
  optimize: () => <OptimizationsView />,
  process: () => <ProcessesView />,
  dashboard: ({ go, activate, showReport }) => (
    <DashboardView go={go} activate={activate} showReport={showReport} />
  ),
  history: () => <HistoryView />,
  settings: ({ section, setSection }) => <SettingsView section={section} setSection={setSection} />,
  tools: () => <ToolsView />,
  bench: ({ go }) => <BenchmarksView go={go} />,
};

export function pageFor(route: RouteId, props: PageProps): ReactNode {
  // While a page's code loads, the page area stays empty in the theme's background: a local
  // file is read within a frame or two, and a text would only flash.
  return <Suspense fallback={null}>{pages[route](props)}</Suspense>;
}
