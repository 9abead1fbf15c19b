import { useState } from "react";
import { api } from "../../api";
import { Button, Dialog } from "../../kit";
import type { SessionReport } from "../../records";
import { useStore } from "../storeContext";
import { SessionReportList } from "./SessionReportList";

interface SessionDetailDialogProps {
  report: SessionReport;
  /** The history page reloads its sessions when this is called. */
  onClose: () => void;
}

/** One past session from the history, with another try at a restore that stayed partial. */
export function SessionDetailDialog({ report: first, onClose }: SessionDetailDialogProps) {
  const { run, reload } = useStore();
  const [report, setReport] = useState(first);
  const [retrying, setRetrying] = useState(false);

  const retry = async () => {
    setRetrying(true);
    const next = await run(api.retryRestore(report.session.id));
    if (next) {
      setReport(next);
      await reload();
    }
    setRetrying(false);
  };

  return (
    <Dialog
      wide
      title={report.session.profileName}
      onClose={onClose}
      footer={
        <>
          {report.session.status === "partial" && (
            <Button icon="undo" busy={retrying} onClick={() => void retry()}>
              Zurücksetzen erneut versuchen
            </Button>
          )}
          <Button kind="primary" onClick={onClose}>
            Schließen
          </Button>
        </>
      }
    >
      <SessionReportList report={report} onReport={setReport} />
    </Dialog>
  );
}
