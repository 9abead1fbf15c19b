import { useEffect, useState } from "react";
import { api } from "../../../api";
import { useStore } from "../../../app/storeContext";
import { subscribe } from "../../../ipc/events";
import {
  Button,
  Checkbox,
  Dialog,
  formatDateTime,
  formatSize,
  Meter,
  Notice,
  Spinner,
} from "../../../kit";
import type { Compatibility, DownloadProgress, Release } from "../../../records";
import { installAllowed } from "./updateRules";

interface InstallVersionDialogProps {
  release: Release;
  /** Going back to an older version. */
  back: boolean;
  onClose: () => void;
}

/** Installs one version after the database check, with the download's progress and a way out. */
export function InstallVersionDialog({ release, back, onClose }: InstallVersionDialogProps) {
  const { run, active } = useStore();
  const version = release.version;
  const [compatibility, setCompatibility] = useState<Compatibility | undefined>(undefined);
  const [acceptOldDatabase, setAcceptOldDatabase] = useState(false);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);

  useEffect(() => {
    let gone = false;
    void run(api.compatibility(version)).then((answer) => {
      if (!gone && answer) setCompatibility(answer);
    });
    const stop = subscribe("update-progress", (payload) => {
      setProgress(payload as DownloadProgress);
    });
    return () => {
      gone = true;
      stop();
    };
  }, [run, version]);

  const profile = active?.session.profileName;
  const allowed = installAllowed(compatibility, acceptOldDatabase, active !== null);

  const install = async () => {
    setBusy(true);
    // On success the program hands over to the supervisor and ends; the window goes with it.
    await run(api.installVersion(version, acceptOldDatabase));
    setBusy(false);
    setProgress(null);
  };

  const loaded = progress !== null && progress.total !== null && progress.done === progress.total;
  const percent =
    progress !== null && progress.total !== null && progress.total > 0
      ? (100 * progress.done) / progress.total
      : 0;

  return (
    <Dialog
      title={back ? `Auf Version ${version} zurücksetzen` : `Version ${version} installieren`}
      onClose={() => {
        if (!busy) onClose();
      }}
      footer={
        busy ? (
          <Button onClick={() => void run(api.cancelDownload())}>Download abbrechen</Button>
        ) : (
          <>
            <Button onClick={onClose}>Abbrechen</Button>
            <Button kind="primary" icon="down" disabled={!allowed} onClick={() => void install()}>
              {back ? "Zurücksetzen und neu starten" : "Installieren und neu starten"}
            </Button>
          </>
        )
      }
    >
      <div className="flex flex-col gap-3">
        <p>
          Pelvaro sichert die aktuelle Version und deine Daten, prüft Signatur und Prüfsumme und
          startet neu. Startet die andere Version nicht richtig, kommt die jetzige automatisch
          zurück.
        </p>
        {profile !== undefined && (
          <Notice tone="warn">{`„${profile}“ ist aktiv. Bitte zuerst deaktivieren.`}</Notice>
        )}
        {compatibility === undefined ? (
          <Spinner />
        ) : compatibility.kind === "ok" ? (
          <Notice tone="ok">
            Profile und Einstellungen sind mit dieser Version kompatibel und bleiben erhalten.
          </Notice>
        ) : compatibility.kind === "blocked" ? (
          <Notice tone="bad">{compatibility.reason}</Notice>
        ) : (
          <>
            <Notice tone="warn">
              {`Diese Version kann die heutige Datenbank nicht lesen. Es würde die Sicherung vom ${formatDateTime(compatibility.date)} eingespielt. Spätere Änderungen an Profilen und Einstellungen sind dort nicht enthalten. Der heutige Stand wird vorher gesichert.`}
            </Notice>
            <Checkbox checked={acceptOldDatabase} onChange={setAcceptOldDatabase} disabled={busy}>
              Mit der älteren Sicherung fortfahren
            </Checkbox>
          </>
        )}
        {busy && (
          <div className="flex flex-col gap-1.5" data-testid="install-progress">
            <div className="flex items-baseline justify-between gap-3 text-[13px]">
              <span>{loaded ? "Wird geprüft und vorbereitet …" : "Wird geladen …"}</span>
              {progress !== null && (
                <span className="text-muted tabular-nums">
                  {formatSize(progress.done)}
                  {progress.total !== null && ` von ${formatSize(progress.total)}`}
                </span>
              )}
            </div>
            <Meter label="Download" value={percent} />
          </div>
        )}
      </div>
    </Dialog>
  );
}
