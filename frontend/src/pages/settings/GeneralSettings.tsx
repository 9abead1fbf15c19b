import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Button, Card, formatDateTime, formatSize, Spinner } from "../../kit";
import type { BackupFile } from "../../records";
import { SettingNumberRow, SettingSwitchRow } from "./SettingRows";

export function GeneralSettings() {
  return (
    <>
      <Card title="Fenster" icon="desktop">
        <SettingSwitchRow
          k="closeToTray"
          title="Beim Schließen im Infobereich weiterlaufen"
          text="Nötig, damit Pelvaro Spielstarts erkennt. Ganz beenden kannst du es über das Symbol im Infobereich."
        />
        <SettingSwitchRow k="minimizeToTray" title="Beim Minimieren in den Infobereich" />
      </Card>
      <Card title="Anzeige" icon="dashboard">
        <SettingNumberRow
          k="monitorIntervalMs"
          title="Live-Werte aktualisieren alle"
          text="Kürzer ist genauer, kostet aber etwas mehr CPU."
          unit="s"
          min={1}
          max={10}
          factor={1000}
        />
      </Card>
      <BackupSettings />
    </>
  );
}

type Backup = BackupFile & { name: string; date: string; size: number };

export function BackupSettings() {
  const { run, confirm } = useStore();
  const [backups, reload] = usePolling(() => api.backups() as Promise<Backup[]>, []);

  const create = async () => {
    if ((await run(api.createBackup(false), "Backup erstellt.")) !== undefined) await reload();
  };
  const exportAll = async () => {
    if ((await run(api.createBackup(true))) === true) await reload();
  };
  const restore = async (name: string | null) => {
    const yes = await confirm({
      title: "Backup wiederherstellen?",
      text: "Profile, Einstellungen, Designs, Messungen und Protokoll werden durch den Stand des Backups ersetzt. Der jetzige Stand wird vorher gesichert.",
      yes: "Wiederherstellen",
      danger: true,
    });
    if (!yes) return;
    if ((await run(api.restoreBackup(name))) === true) await reload();
  };

  return (
    <Card
      title="Datenexport und Backup"
      icon="shield"
      action={
        <Button small icon="plus" onClick={() => void create()}>
          Backup erstellen
        </Button>
      }
    >
      <p className="text-muted">
        Ein Backup enthält Profile, Einstellungen, Designs, Messungen und Protokoll. Vor jedem
        Update entsteht automatisch eines.
      </p>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button icon="up" onClick={() => void exportAll()}>
          Alle Daten exportieren
        </Button>
        <Button icon="down" onClick={() => void restore(null)}>
          Aus Datei wiederherstellen
        </Button>
      </div>
      <div className="mt-4">
        {backups === undefined ? (
          <Spinner />
        ) : backups.length === 0 ? (
          <p className="text-muted">Noch keine Backups auf diesem PC.</p>
        ) : (
          <ul
            aria-label="Backups"
            className="max-h-64 overflow-y-auto rounded-xl border border-border"
          >
            {backups.map((backup) => (
              <li
                key={backup.name}
                className="flex items-center gap-3 border-b border-border px-3 py-2 last:border-b-0"
              >
                <div className="min-w-0 flex-1">
                  <div>{formatDateTime(backup.date)}</div>
                  <div className="text-[13px] break-all text-muted">
                    {backup.name}, {formatSize(backup.size)}
                  </div>
                </div>
                <Button small onClick={() => void restore(backup.name)}>
                  Wiederherstellen
                </Button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </Card>
  );
}
