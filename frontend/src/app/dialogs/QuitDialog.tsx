import { useState } from "react";
import { api } from "../../api";
import { Button, Dialog } from "../../kit";
import type { SessionReport } from "../../records";
import { useStore } from "../storeContext";
import { deactivationOutcome } from "../useDeactivate";

interface QuitDialogProps {
  onClose: () => void;
  /** A restore that left items open: the program keeps running and shows them instead. */
  onRestoreReport: (report: SessionReport) => void;
}

/** Asked when the user quits while a profile is still active. */
export function QuitDialog({ onClose, onRestoreReport }: QuitDialogProps) {
  const { active, run, reload } = useStore();
  const [busy, setBusy] = useState<"keep" | "reset" | null>(null);
  const name = active?.session.profileName ?? "";

  const keep = async () => {
    setBusy("keep");
    await run(api.quit());
    setBusy(null);
  };

  const reset = async () => {
    setBusy("reset");
    const report = await run(api.deactivate());
    if (report === undefined) {
      setBusy(null);
      return;
    }
    await reload();
    if (report !== null && deactivationOutcome(report) === "report") {
      onRestoreReport(report);
      return;
    }
    await run(api.quit());
    setBusy(null);
  };

  return (
    <Dialog
      title="Pelvaro beenden?"
      onClose={() => {
        if (busy === null) onClose();
      }}
      footer={
        <>
          <Button busy={busy === "keep"} disabled={busy !== null} onClick={() => void keep()}>
            Profil aktiv lassen
          </Button>
          <Button
            kind="primary"
            busy={busy === "reset"}
            disabled={busy !== null}
            onClick={() => void reset()}
          >
            Zurücksetzen und beenden
          </Button>
        </>
      }
    >
      <p className="text-muted">
        {`„${name}“ ist noch aktiv. Lässt du es aktiv, kannst du es beim nächsten Start von Pelvaro zurücksetzen.`}
      </p>
    </Dialog>
  );
}
