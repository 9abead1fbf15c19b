import { api } from "../api";
import { Badge, Button, formatDate, Notice } from "../kit";
import type { Release } from "../records";
import { useStore } from "./storeContext";

interface UpdateBannerProps {
  onNotes: () => void;
  onInstall: (release: Release) => void;
}

/** The notice of an available update, unless it is snoozed. */
export function UpdateBanner({ onNotes, onInstall }: UpdateBannerProps) {
  const { update, run, setUpdate } = useStore();
  const release = update?.available;
  if (!update || !release || update.snoozed) return null;
  const summary = release.notes?.summary ?? "";

  const later = async () => {
    if ((await run(api.snoozeUpdate())) === undefined) return;
    const info = await run(api.updateInfo());
    if (info) setUpdate(info);
  };

  return (
    <div className="mx-auto mb-5 w-full max-w-[1280px]">
      <Notice>
        <div className="flex flex-wrap items-center gap-3">
          <div className="min-w-0 flex-1">
            <p className="font-medium">Ein neues Update für Pelvaro ist verfügbar.</p>
            <p className="flex flex-wrap items-center gap-2 text-[13px] text-muted">
              {`Installiert ${update.current}, verfügbar ${release.version} vom ${formatDate(release.date)}`}
              {release.channel !== "stable" && <Badge tone="warn">{release.channel}</Badge>}
            </p>
            {summary !== "" && <p className="text-[13px]">{summary}</p>}
          </div>
          <div className="flex flex-wrap gap-2">
            <Button small kind="ghost" onClick={onNotes}>
              Versionshinweise
            </Button>
            <Button small onClick={() => void later()}>
              Später erinnern
            </Button>
            <Button
              small
              kind="primary"
              onClick={() => {
                onInstall(release);
              }}
            >
              Jetzt aktualisieren
            </Button>
          </div>
        </div>
      </Notice>
    </div>
  );
}
