import { useState } from "react";
import { api } from "../../../api";
import { useStore } from "../../../app/storeContext";
import { usePolling } from "../../../app/usePolling";
import { Button, Checkbox, Dialog, Notice, Spinner } from "../../../kit";
import { collectProgramChanges, uninstallChoices } from "./updateRules";

/** Removes the program, by default after switching its Windows changes back. */
export function UninstallDialog({ onClose }: { onClose: () => void }) {
  const { run, active } = useStore();
  const [changes, reloadChanges] = usePolling(collectProgramChanges, []);
  const [deleteData, setDeleteData] = useState(false);
  const [undoFirst, setUndoFirst] = useState(true);
  const [busy, setBusy] = useState(false);
  const [undoFailed, setUndoFailed] = useState(false);
  const profile = active?.session.profileName;

  const uninstall = async (list: { id: string }[]) => {
    setBusy(true);
    setUndoFailed(false);
    await run(
      (async () => {
        if (undoFirst && list.length > 0) {
          // One after the other: the engine changes one value at a time anyway.
          for (const change of list) await api.setMeasure(change.id, false);
          if ((await collectProgramChanges()).length > 0) {
            setUndoFailed(true);
            return;
          }
        }
        await api.uninstall(deleteData);
      })(),
    );
    await reloadChanges();
    setBusy(false);
  };

  return (
    <Dialog
      title="Pelvaro deinstallieren"
      onClose={() => {
        if (!busy) onClose();
      }}
      footer={
        <>
          <Button disabled={busy} onClick={onClose}>
            Abbrechen
          </Button>
          <Button
            kind="danger"
            busy={busy}
            disabled={changes === undefined || active !== null}
            onClick={() => {
              if (changes) void uninstall(changes);
            }}
          >
            {deleteData ? "Deinstallieren und alles löschen" : "Deinstallieren"}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <p>
          Pelvaro schließt sich, danach entfernt der Deinstaller das Programm, seine Verknüpfungen
          und den Autostart-Eintrag.
        </p>
        {profile !== undefined && (
          <Notice tone="warn">{`„${profile}“ ist aktiv. Bitte zuerst deaktivieren.`}</Notice>
        )}
        <fieldset className="flex flex-col gap-2" disabled={busy}>
          <legend className="mb-2 font-medium">Was soll mit deinen Daten passieren?</legend>
          {uninstallChoices.map((choice) => (
            <label
              key={String(choice.deleteData)}
              className={`flex cursor-pointer items-start gap-2.5 rounded-xl border px-3.5 py-2.5 ${
                deleteData === choice.deleteData ? "border-accent" : "border-border"
              }`}
            >
              <input
                type="radio"
                name="uninstall-data"
                className="mt-1 accent-button"
                checked={deleteData === choice.deleteData}
                onChange={() => {
                  setDeleteData(choice.deleteData);
                }}
              />
              <span>
                <span className="block font-medium">{choice.title}</span>
                <span className="block text-[13px] text-muted">{choice.text}</span>
              </span>
            </label>
          ))}
        </fieldset>
        {changes === undefined ? (
          <Spinner />
        ) : (
          changes.length > 0 && (
            <div className="flex flex-col gap-2">
              <Checkbox checked={undoFirst} onChange={setUndoFirst} disabled={busy}>
                Windows-Änderungen von Pelvaro vorher zurücksetzen
              </Checkbox>
              <ul className="list-disc pl-9 text-[13.5px]" aria-label="Änderungen von Pelvaro">
                {changes.map((change) => (
                  <li key={change.id}>{change.title}</li>
                ))}
              </ul>
              {!undoFirst && (
                <Notice tone="warn">
                  {deleteData
                    ? "Diese Einstellungen bleiben dann geändert, und die gesicherten Originalwerte werden gelöscht."
                    : "Diese Einstellungen bleiben dann geändert. Zurücksetzen kannst du sie erst nach einer erneuten Installation."}
                </Notice>
              )}
            </div>
          )
        )}
        {undoFailed && (
          <Notice tone="bad">
            Nicht alle Änderungen ließen sich zurücksetzen. Es wurde nichts deinstalliert. Sieh
            unter „Optimierungen“ nach oder nimm das Häkchen heraus.
          </Notice>
        )}
      </div>
    </Dialog>
  );
}
