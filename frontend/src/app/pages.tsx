import type { ReactNode } from "react";
import type { SessionReport } from "../records";
import type { ActivationTrigger } from "./dialogs/ActivationDialog";
import { ProfilesView } from "../pages/profiles/ProfilesView";
import { OptimizationsView } from "../pages/optimize/OptimizationsView";
import { ProcessesView } from "../pages/process/ProcessesView";
import { DashboardView } from "../pages/dashboard/DashboardView";
import { HistoryView } from "../pages/history/HistoryView";
import { SettingsView } from "../pages/settings/SettingsView";
import { ToolsView } from "../pages/tools";
import { PlaceholderPage } from "./PlaceholderPage";
import { routes, type RouteId } from "./routes";

/** What the shell hands to the pages. */
export interface PageProps {
  go: (route: RouteId, section?: string) => void;
  activate: (profileId: string, trigger?: ActivationTrigger) => void;
  /** Shows what a restore left open, as the program's own restores do. */
  showReport: (report: SessionReport) => void;
  section: string;
  setSection: (section: string) => void;
}

/** The pages that exist so far; every other route shows a placeholder. */
const pages: Partial<Record<RouteId, (props: PageProps) => ReactNode>> = {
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
};

export function pageFor(route: RouteId, props: PageProps): ReactNode {
  const page = pages[route];
  if (page) return page(props);
  const shown = routes.find((r) => r.id === route);
  return shown ? <PlaceholderPage route={shown} /> : null;
}
