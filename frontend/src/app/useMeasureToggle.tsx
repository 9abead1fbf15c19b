import { useCallback, useState } from "react";
import { api } from "../api";
import type { MeasureStatus } from "../records";
import { useStore } from "./storeContext";

export type MeasureChange = (
  id: string,
  title: string,
  on: boolean,
  status?: MeasureStatus,
) => Promise<void>;

/** A switch action for one measure or autostart entry, and the id being switched. */
export function useMeasureToggle(reloadLists: () => unknown): [MeasureChange, string] {
  const { confirm, run, toast } = useStore();
  const [switching, setSwitching] = useState("");

  const change = useCallback<MeasureChange>(
    async (id, title, on, status) => {
      // Switching back what the program itself changed needs no question.
      const undoingOwn = !on && status?.changed === true;
      if (!undoingOwn) {
        const yes = await confirm({
          title: on ? `${title}: jetzt ändern?` : `${title} abschalten?`,
          yes: on ? "Ändern" : "Abschalten",
          text: (
            <div className="flex flex-col gap-2">
              {status && (
                <p>
                  {status.current} wird zu <strong>{status.recommended}</strong>.
                </p>
              )}
              <p>
                Pelvaro sichert den jetzigen Wert. Du kannst die Änderung unter „Optimierungen“
                jederzeit rückgängig machen.
              </p>
              {status?.admin === true && <p>Windows fragt dafür einmal nach Adminrechten.</p>}
              {status?.reboot === true && <p>Die Änderung wirkt erst nach einem Neustart.</p>}
            </div>
          ),
        });
        if (!yes) return;
      }
      setSwitching(id);
      try {
        const message = await run(api.setMeasure(id, on));
        if (message !== undefined) {
          const fallback = on
            ? "Geändert und geprüft."
            : "Der vorherige Wert ist wiederhergestellt.";
          toast(message === "" ? fallback : message, "ok");
        }
        // Also after a failure: the lists then show what the switch really left.
        await reloadLists();
      } finally {
        setSwitching("");
      }
    },
    [confirm, run, toast, reloadLists],
  );

  return [change, switching];
}
