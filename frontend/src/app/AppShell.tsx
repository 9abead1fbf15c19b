import { useEffect, useState } from "react";
import { subscribe } from "../ipc/events";
import { belowDialogs } from "../kit";
import { InstallVersionDialog } from "../pages/settings/updates";
import type { Release, SessionReport } from "../records";
import { ConfirmDialog } from "./ConfirmDialog";
import { ActivationDialog, type ActivationTrigger } from "./dialogs/ActivationDialog";
import { QuitDialog } from "./dialogs/QuitDialog";
import { RestoreReportDialog } from "./dialogs/RestoreReportDialog";
import { pageFor } from "./pages";
import { ResizeEdges } from "./ResizeEdges";
import type { RouteId } from "./routes";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { Toasts } from "./Toasts";
import { UpdateBanner } from "./UpdateBanner";

interface ActivationRequest {
  profileId: string;
  trigger: ActivationTrigger;
  // A new request for the same profile still starts a fresh dialog.
  serial: number;
}

function nextActivation(profileId: string, trigger: ActivationTrigger) {
  return (earlier: ActivationRequest | null): ActivationRequest => ({
    profileId,
    trigger,
    serial: (earlier?.serial ?? 0) + 1,
  });
}

/** The main window's frame: title bar, navigation, the page, and what opens over it. */
export function AppShell() {
  const [route, setRoute] = useState<RouteId>("dashboard");
  const [section, setSection] = useState("general");
  const [activation, setActivation] = useState<ActivationRequest | null>(null);
  const [restore, setRestore] = useState<{ report: SessionReport; serial: number } | null>(null);
  const [quitOpen, setQuitOpen] = useState(false);
  const [installing, setInstalling] = useState<Release | null>(null);

  const go = (next: RouteId, nextSection?: string) => {
    if (nextSection !== undefined) setSection(nextSection);
    setRoute(next);
  };
  const activate = (profileId: string, trigger: ActivationTrigger) => {
    setActivation(nextActivation(profileId, trigger));
  };
  const showRestoreReport = (report: SessionReport) => {
    setRestore((earlier) => ({ report, serial: (earlier?.serial ?? 0) + 1 }));
  };

  useEffect(() => {
    const stops = [
      subscribe("review-profile", (payload) => {
        if (typeof payload === "string") setActivation(nextActivation(payload, "game"));
      }),
      subscribe("restore-report", (payload) => {
        setRestore((earlier) => ({
          report: payload as SessionReport,
          serial: (earlier?.serial ?? 0) + 1,
        }));
      }),
      subscribe("confirm-quit", () => {
        setQuitOpen(true);
      }),
    ];
    // The window has read its start data and listens from here on; its tests wait for this mark.
    // The title stays the program's name: the task bar and the window switcher show it.
    document.documentElement.dataset.ready = "true";
    return () => {
      delete document.documentElement.dataset.ready;
      for (const stop of stops) stop();
    };
  }, []);

  return (
    <div className="flex h-full flex-col">
      <ResizeEdges />
      <TitleBar />
      <div className="flex min-h-0 flex-1" {...belowDialogs}>
        <Sidebar route={route} go={go} />
        <main key={route} className="min-w-0 flex-1 overflow-y-auto p-6" data-testid="page-area">
          <UpdateBanner
            onNotes={() => {
              go("settings", "updates");
            }}
            onInstall={setInstalling}
          />
          {pageFor(route, {
            go,
            activate: (profileId) => {
              activate(profileId, "manual");
            },
            section,
            setSection,
            showReport: showRestoreReport,
          })}
        </main>
      </div>
      {activation && (
        <ActivationDialog
          key={`${activation.profileId} ${String(activation.serial)}`}
          profileId={activation.profileId}
          trigger={activation.trigger}
          onClose={() => {
            setActivation(null);
          }}
        />
      )}
      {restore && (
        <RestoreReportDialog
          key={restore.serial}
          report={restore.report}
          onClose={() => {
            setRestore(null);
          }}
        />
      )}
      {quitOpen && (
        <QuitDialog
          onClose={() => {
            setQuitOpen(false);
          }}
          onRestoreReport={(report) => {
            setQuitOpen(false);
            showRestoreReport(report);
          }}
        />
      )}
      {installing && (
        <InstallVersionDialog
          key={installing.version}
          release={installing}
          back={false}
          onClose={() => {
            setInstalling(null);
          }}
        />
      )}
      <ConfirmDialog />
      <Toasts />
    </div>
  );
}
