import { useCallback } from "react";
import { useLive } from "../../app/liveStore";
import type { RouteId } from "../../app/routes";
import { LiveText, Page } from "../../kit";
import type { SessionReport } from "../../records";
import { ActiveProfileCard } from "./ActiveProfileCard";
import { BackgroundCard } from "./BackgroundCard";
import { CpuGpuCard } from "./CpuGpuCard";
import { formatUptime } from "./dashboardRules";
import { StorageCard } from "./StorageCard";
import { SystemStatusCard } from "./SystemStatusCard";
import { ToolsCard } from "./ToolsCard";
import { UpdateCard } from "./UpdateCard";

interface DashboardViewProps {
  go: (route: RouteId, section?: string) => void;
  activate: (profileId: string) => void;
  showReport: (report: SessionReport) => void;
}

// Column spans with two and with six columns; one column takes every card whole.
const narrow = "md:col-span-2 xl:col-span-2";

/**
 * The overview the main window opens with. Each card reads the live values it shows itself, so a
 * snapshot redraws only what changed; the page itself only when the uptime's text does.
 */
export function DashboardView({ go, activate, showReport }: DashboardViewProps) {
  const intro = useLive(({ snapshot }) =>
    snapshot ? `${snapshot.os}, eingeschaltet seit ${formatUptime(snapshot.uptime)}` : undefined,
  );
  const createProfile = useCallback(() => {
    go("profiles");
  }, [go]);
  const showProcesses = useCallback(() => {
    go("process");
  }, [go]);
  const manageTools = useCallback(() => {
    go("tools");
  }, [go]);
  const openUpdates = useCallback(() => {
    go("settings", "updates");
  }, [go]);
  return (
    <Page title="Dashboard" intro={intro && <LiveText>{intro}</LiveText>}>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-6">
        <ActiveProfileCard
          className={narrow}
          activate={activate}
          showReport={showReport}
          createProfile={createProfile}
        />
        <SystemStatusCard className="md:col-span-2 xl:col-span-4" />
        <CpuGpuCard className="md:col-span-2 xl:col-span-3" />
        <StorageCard className="md:col-span-2 xl:col-span-3" />
        <BackgroundCard className={narrow} showAll={showProcesses} />
        <ToolsCard className={narrow} manage={manageTools} />
        <UpdateCard className={narrow} open={openUpdates} />
      </div>
    </Page>
  );
}
