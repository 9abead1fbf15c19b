import { useEffect, useState, type ReactNode } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { subscribe } from "../../ipc/events";
import { Button, Dialog, Meter, Notice, Spinner, errorText, formatSize } from "../../kit";
import type { DownloadProgress, ToolOffer, ToolListEntry } from "../../records";
import { InfoRows } from "./InfoRows";
import {
  bodyCase,
  checkNotice,
  footerCase,
  progressFor,
  progressPercent,
  type DialogState,
  type ToolAction,
} from "./toolRules";

export const noBrowserDownload =
  "Im Download-Ordner liegt noch kein passender Installer aus den letzten 24 Stunden.";

interface ToolInstallDialogProps {
  tool: ToolListEntry;
  reload: () => Promise<void>;
  onClose: () => void;
}

export function ToolInstallDialog({ tool, reload, onClose }: ToolInstallDialogProps) {
  const { run, toast } = useStore();
  const [offer, setOffer] = useState<ToolOffer | null>(null);
  const [offerFailure, setOfferFailure] = useState<string | null>(null);
  // Counts the requests for the offer; "Erneut abfragen" asks once more.
  const [asked, setAsked] = useState(0);
  const [action, setAction] = useState<ToolAction | null>(null);
  const [started, setStarted] = useState(false);
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const { id, viaBrowser } = tool;

  useEffect(() => {
    if (viaBrowser) return;
    let gone = false;
    // The failure stays in the dialog with a way to ask again, rather than a spinner for ever.
    api.toolOffer(id).then(
      (found) => {
        if (!gone) setOffer(found);
      },
      (failure: unknown) => {
        if (!gone) setOfferFailure(errorText(failure));
      },
    );
    return () => {
      gone = true;
    };
  }, [id, viaBrowser, asked]);

  useEffect(
    () =>
      subscribe("tool-progress", (payload) => {
        const mine = progressFor(id, payload);
        if (mine) setProgress(mine);
      }),
    [id],
  );

  async function perform<T>(which: ToolAction, call: () => Promise<T>): Promise<T | undefined> {
    setAction(which);
    const result = await run(call());
    await reload();
    setAction(null);
    setProgress(null);
    return result;
  }

  const state: DialogState = { offer, offerFailure, action, started };
  const downloading = action === "load";
  const close = () => {
    if (!downloading) onClose();
  };

  return (
    <Dialog
      title={`${tool.name} installieren`}
      onClose={close}
      footer={
        <Footer
          tool={tool}
          state={state}
          onClose={onClose}
          download={() => void perform("load", () => api.toolDownload(id))}
          install={() =>
            void perform("install", () => api.toolInstall(id)).then((result) => {
              if (result !== undefined) setStarted(true);
            })
          }
          find={() =>
            void perform("find", () => api.toolFind(id)).then((result) => {
              if (result === null) toast(noBrowserDownload, "bad");
            })
          }
          openPage={() => void run(api.toolPage(id))}
          cancelDownload={() => void run(api.cancelDownload())}
          askAgain={() => {
            setOfferFailure(null);
            setAsked((n) => n + 1);
          }}
        />
      }
    >
      <div className="flex flex-col gap-4">
        <Body tool={tool} state={state} />
        {downloading && (
          <div className="flex flex-col gap-2">
            <p className="text-[13px]">
              Wird geladen und geprüft … {formatSize(progress?.done ?? 0)}
              {progress?.total != null && ` von ${formatSize(progress.total)}`}
            </p>
            <Meter label="Download" value={progressPercent(progress)} />
          </div>
        )}
      </div>
    </Dialog>
  );
}

function Body({ tool, state }: { tool: ToolListEntry; state: DialogState }) {
  switch (bodyCase(tool, state)) {
    case "installed":
      return <Notice tone="ok">{tool.name} ist installiert und wurde erkannt.</Notice>;
    case "started":
      return (
        <Notice tone="accent">
          Der Assistent des Herstellers läuft. Zusatzangebote darin kannst du abwählen. Sobald die
          Installation fertig ist, erscheint sie hier.
        </Notice>
      );
    case "ready": {
      if (!tool.ready) return null;
      const ready = tool.ready;
      const [tone, text] = checkNotice(ready);
      return (
        <>
          <Notice tone={tone}>{text}</Notice>
          <InfoRows
            rows={[
              ["Datei", ready.path],
              ["SHA256", ready.sha256],
            ]}
          />
        </>
      );
    }
    case "browser":
      return <p className="text-muted">{tool.hint}</p>;
    case "offer": {
      if (!state.offer) return null;
      const offer = state.offer;
      return (
        <>
          <p>Die Datei kommt direkt vom Hersteller:</p>
          <InfoRows
            rows={[
              ["Server", offer.host],
              ["Adresse", offer.url],
              ["Version", offer.version],
              [
                "Größe",
                offer.size === null ? "Nennt der Hersteller nicht" : formatSize(offer.size),
              ],
              [
                "Prüfung",
                offer.sha256 !== null
                  ? "Prüfsumme des Herstellers und Signatur"
                  : "Digitale Signatur",
              ],
            ]}
          />
          <p className="text-[13px] text-muted">{tool.hint}</p>
        </>
      );
    }
    case "offerFailed":
      return (
        <Notice tone="bad">
          <span className="selectable">{state.offerFailure}</span>
        </Notice>
      );
    case "asking":
      return (
        <p className="flex items-center gap-2.5 text-muted">
          <Spinner />
          Quelle wird beim Hersteller abgefragt …
        </p>
      );
  }
}

interface FooterProps {
  tool: ToolListEntry;
  state: DialogState;
  onClose: () => void;
  download: () => void;
  install: () => void;
  find: () => void;
  openPage: () => void;
  cancelDownload: () => void;
  askAgain: () => void;
}

function Footer(props: FooterProps): ReactNode {
  const { tool, state, onClose, download, install, find, openPage, cancelDownload, askAgain } =
    props;
  const cancel = <Button onClick={onClose}>Abbrechen</Button>;
  switch (footerCase(tool, state)) {
    case "close":
      return (
        <Button kind="primary" onClick={onClose}>
          Schließen
        </Button>
      );
    case "install":
      return (
        <>
          {cancel}
          <Button kind="primary" icon="play" busy={state.action === "install"} onClick={install}>
            Installationsassistent starten
          </Button>
        </>
      );
    case "browser":
      return (
        <>
          <Button icon="external" onClick={openPage}>
            Herstellerseite öffnen
          </Button>
          <Button kind="primary" icon="search" busy={state.action === "find"} onClick={find}>
            Datei geladen, jetzt prüfen
          </Button>
        </>
      );
    case "cancel":
      return <Button onClick={cancelDownload}>Download abbrechen</Button>;
    case "retry":
      return (
        <>
          {cancel}
          <Button kind="primary" icon="refresh" onClick={askAgain}>
            Erneut abfragen
          </Button>
        </>
      );
    case "download":
      return (
        <>
          {cancel}
          <Button kind="primary" icon="down" disabled={state.offer === null} onClick={download}>
            Herunterladen und prüfen
          </Button>
        </>
      );
  }
}
