import { useState } from "react";
import { api } from "../api";
import type { SessionReport } from "../records";
import { needsDecision } from "./dialogs/statusLabels";
import { useStore } from "./storeContext";

export const restoredText = "Der vorherige Zustand ist wiederhergestellt.";

/**
 * What a deactivation's answer calls for: the report when the restore left something open (a
 * value someone changed meanwhile, an undo that failed), the success text only for a clean
 * restore, and nothing when no profile was active any more.
 */
export function deactivationOutcome(report: SessionReport | null): "report" | "restored" | "none" {
  if (report === null) return "none";
  const open =
    report.session.status === "partial" || report.items.some((item) => needsDecision(item.status));
  return open ? "report" : "restored";
}

/** Deactivates the active profile and says how it went; busy while it runs. */
export function useDeactivate(showReport: (report: SessionReport) => void): [() => void, boolean] {
  const { run, reload, toast } = useStore();
  const [busy, setBusy] = useState(false);

  const deactivate = async () => {
    setBusy(true);
    const report = await run(api.deactivate());
    if (report !== undefined) {
      await reload();
      const outcome = deactivationOutcome(report);
      if (outcome === "report" && report !== null) showReport(report);
      else if (outcome === "restored") toast(restoredText);
    }
    setBusy(false);
  };

  return [() => void deactivate(), busy];
}
