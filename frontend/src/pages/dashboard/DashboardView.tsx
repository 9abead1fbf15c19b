import { useStore } from "../../app/storeContext";
import type { RouteId } from "../../app/routes";
import { Page } from "../../kit";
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

/** The overview the main window opens with; it re-renders with every snapshot of the store. */
export function DashboardView({ go, activate, showReport }: DashboardViewProps) {
  const { snapshot } = useStore();
  return (
    <Page
      title="Dashboard"
      intro={
        snapshot ? `${snapshot.os}, eingeschaltet seit ${formatUptime(snapshot.uptime)}` : undefined
      }
    >
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-6">
        <ActiveProfileCard
          className={narrow}
          activate={activate}
          showReport={showReport}
          createProfile={() => {
            go("profiles");
          }}
        />
        <SystemStatusCard className="md:col-span-2 xl:col-span-4" />
        <CpuGpuCard className="md:col-span-2 xl:col-span-3" />
        <StorageCard className="md:col-span-2 xl:col-span-3" />
        <BackgroundCard
          className={narrow}
          showAll={() => {
            go("process");
          }}
        />
        <ToolsCard
          className={narrow}
          manage={() => {
            go("tools");
          }}
        />
        <UpdateCard
          className={narrow}
          open={() => {
            go("settings", "updates");
          }}
        />
      </div>
    </Page>
  );
}
