import { useCallback, useState } from "react";
import { api } from "../api";
import { Notice } from "../kit";
import type { PickedProgram } from "../records";
import { useStore } from "./storeContext";

/** A close action for a running program that asks first, and the name of the one being closed. */
export function useCloseProgram(): [(program: PickedProgram) => Promise<void>, string] {
  const { confirm, run, toast } = useStore();
  const [closing, setClosing] = useState("");

  const close = useCallback(
    async ({ name, exe, class: kind, note }: PickedProgram) => {
      const unknown = kind === "unknown";
      const yes = await confirm({
        title: `${name} beenden?`,
        yes: "Beenden",
        danger: unknown,
        text: (
          <div className="flex flex-col gap-3">
            {unknown && (
              <Notice tone="warn">{`Pelvaro kennt dieses Programm nicht. ${note}`}</Notice>
            )}
            <p>
              Das Programm bekommt die normale Aufforderung zum Schließen. Fragt es nach dem
              Speichern, bleibt es offen.
            </p>
          </div>
        ),
      });
      if (!yes) return;
      setClosing(name);
      try {
        const closed = await run(api.closeProgram(exe));
        if (closed === true) toast(`${name} ist beendet.`, "ok");
        else if (closed === false)
          toast(`${name} ist noch offen. Vermutlich wartet ein Fenster auf deine Antwort.`, "bad");
      } finally {
        setClosing("");
      }
    },
    [confirm, run, toast],
  );

  return [close, closing];
}
