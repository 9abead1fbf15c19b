import { useState } from "react";
import { Button, Dialog } from "../../kit";
import type { SessionReport } from "../../records";
import { SessionReportList } from "./SessionReportList";

interface RestoreReportDialogProps {
  report: SessionReport;
  onClose: () => void;
}

/** What the program's own restore (game end, tray) left behind. */
export function RestoreReportDialog({ report: first, onClose }: RestoreReportDialogProps) {
  const [report, setReport] = useState(first);
  return (
    <Dialog
      wide
      title={`„${report.session.profileName}“ ist beendet`}
      onClose={onClose}
      footer={
        <Button kind="primary" onClick={onClose}>
          Schließen
        </Button>
      }
    >
      <SessionReportList report={report} onReport={setReport} />
    </Dialog>
  );
}
