import { useState } from "react";
import { api } from "../../../api";
import { useStore } from "../../../app/storeContext";
import {
  Badge,
  Button,
  Card,
  FormField,
  formatDate,
  formatDateTime,
  Notice,
  Select,
  SettingRow,
  Spinner,
  type SelectOption,
} from "../../../kit";
import type { Release, UpdateInfo } from "../../../records";
import { SettingNumberRow, SettingSwitchRow } from "../SettingRows";
import { InstallVersionDialog } from "./InstallVersionDialog";
import { ReleaseNotes } from "./ReleaseNotes";

/** The line under the installed version when nothing is offered: the first reason that applies. */
export function noOfferLine(update: UpdateInfo, updateKey: boolean): string {
  if (!updateKey)
    return "Diese Version wurde ohne Update-Schlüssel gebaut und kann keine Updates annehmen.";
  if (update.configured !== true) return "Trage unten die Adresse deines Update-Servers ein.";
  if (update.checked)
    return `Keine neuere Version. Zuletzt geprüft: ${formatDateTime(update.checked)}`;
  return "Noch nicht geprüft.";
}

function previousText(update: UpdateInfo): string {
  const previous = update.previous;
  if (previous)
    return `Wechselt von ${update.current} zurück zu ${previous.version} vom ${formatDate(previous.date)}. Profile und Einstellungen bleiben erhalten, soweit die ältere Version sie lesen kann.`;
  if (update.checked) return "Auf dem Update-Server gibt es keine ältere Version als deine.";
  return "Suche zuerst nach Updates. Danach steht hier die vorherige Version.";
}

/** The installed version, what the server offers, the automatic check and the server itself. */
export function UpdateSettings() {
  const { update, settings, info, run, patch, setUpdate, toast } = useStore();
  const [address, setAddress] = useState(settings.updateUrl);
  const [certificate, setCertificate] = useState(settings.updateCaPem);
  const [checking, setChecking] = useState(false);
  const [chosen, setChosen] = useState<Release | null>(null);

  if (!update)
    return (
      <div className="flex justify-center p-8">
        <Spinner />
      </div>
    );

  const reloadStatus = async () => {
    const next = await run(api.updateInfo());
    if (next) setUpdate(next);
  };
  const check = async () => {
    setChecking(true);
    const next = await run(api.checkUpdate());
    if (next) {
      setUpdate(next);
      if (!next.available) toast("Pelvaro ist aktuell.");
    }
    setChecking(false);
  };
  const saveServer = async () => {
    const saved = await patch({ updateUrl: address.trim(), updateCaPem: certificate.trim() });
    if (!saved) return;
    toast("Update-Server gespeichert.");
    await reloadStatus();
  };

  const offered = update.available;
  const history = update.history ?? [];
  const serverChanged =
    address.trim() !== settings.updateUrl || certificate.trim() !== settings.updateCaPem;
  const channels: SelectOption<string>[] = settings.updateChannelsUnlocked
    ? [
        ["stable", "Stable"],
        ["beta", "Beta"],
        ["preview", "Preview"],
      ]
    : [["stable", "Stable"]];

  return (
    <div className="flex flex-col gap-4">
      <Card
        title={`Installiert: Version ${update.current}`}
        icon="refresh"
        action={
          <Button
            small
            icon="refresh"
            busy={checking}
            disabled={update.configured !== true}
            onClick={() => void check()}
          >
            Nach Updates suchen
          </Button>
        }
      >
        {offered ? (
          <div className="flex flex-col gap-3">
            <Notice>{`Version ${offered.version} vom ${formatDate(offered.date)} ist verfügbar.`}</Notice>
            {update.failed === true && (
              <Notice tone="warn">
                Diese Version ließ sich auf diesem PC nicht starten und wurde zurückgerollt. Warte
                besser auf die nächste.
              </Notice>
            )}
            <ReleaseNotes r={offered} />
            <div>
              <Button
                kind="primary"
                icon="down"
                onClick={() => {
                  setChosen(offered);
                }}
              >
                Jetzt aktualisieren
              </Button>
            </div>
          </div>
        ) : (
          <p className="text-muted">{noOfferLine(update, info.updateKey)}</p>
        )}
      </Card>

      <Card title="Vorherige Version" icon="undo">
        <SettingRow title="Vorherige Version wiederherstellen" text={previousText(update)}>
          <Button
            small
            icon="undo"
            disabled={!update.previous}
            onClick={() => {
              if (update.previous) setChosen(update.previous);
            }}
          >
            Wiederherstellen
          </Button>
        </SettingRow>
      </Card>

      <Card title="Automatische Prüfung" icon="history">
        <SettingSwitchRow
          k="updateAutoCheck"
          title="Regelmäßig nach Updates suchen"
          text="Installiert wird nie ohne deine Bestätigung."
        />
        <SettingNumberRow k="updateIntervalHours" title="Abstand" unit="Std." min={1} max={720} />
        <SettingSwitchRow
          k="updateChannelsUnlocked"
          title="Vorabversionen freischalten"
          text="Macht die Kanäle Beta und Preview wählbar. Vorabversionen können Fehler enthalten."
        />
        <SettingRow title="Kanal">
          <Select
            label="Kanal"
            value={settings.updateChannel}
            options={channels}
            onChange={(updateChannel) => {
              void patch({ updateChannel }).then(reloadStatus);
            }}
          />
        </SettingRow>
      </Card>

      <Card title="Update-Server" icon="external">
        <div className="flex flex-col gap-3">
          <FormField
            label="Adresse"
            hint="Nur HTTPS. Jede Datei muss zusätzlich mit deinem Schlüssel signiert sein."
            control={
              <input
                type="text"
                placeholder="https://…"
                spellCheck={false}
                value={address}
                onChange={(event) => {
                  setAddress(event.target.value);
                }}
              />
            }
          />
          <details open={settings.updateCaPem !== ""}>
            <summary className="cursor-pointer text-[13px] text-muted">
              Eigenes Stammzertifikat (nur bei privater Zertifizierungsstelle)
            </summary>
            <textarea
              aria-label="Stammzertifikat im PEM-Format"
              className="mt-2 h-36 w-full font-mono text-xs"
              placeholder="-----BEGIN CERTIFICATE-----"
              spellCheck={false}
              value={certificate}
              onChange={(event) => {
                setCertificate(event.target.value);
              }}
            />
          </details>
          <div>
            <Button icon="check" disabled={!serverChanged} onClick={() => void saveServer()}>
              Speichern
            </Button>
          </div>
        </div>
      </Card>

      <Card title="Versionshistorie" icon="log">
        {history.length === 0 ? (
          <p className="text-muted">Die Historie erscheint nach der ersten Prüfung.</p>
        ) : (
          <ol className="flex flex-col gap-4">
            {history.map((release) => {
              const running = release.version === update.current;
              const isOffered = release.version === offered?.version;
              return (
                <li
                  key={release.version}
                  className="flex flex-col gap-2 border-b border-border pb-4 last:border-b-0 last:pb-0"
                >
                  <div className="flex flex-wrap items-center gap-2">
                    <h3 className="font-display font-semibold">{release.version}</h3>
                    <span className="text-[13px] text-muted">{formatDate(release.date)}</span>
                    {release.channel !== "stable" && <Badge tone="warn">{release.channel}</Badge>}
                    {running ? (
                      <Badge tone="ok">Installiert</Badge>
                    ) : (
                      !isOffered && (
                        <Button
                          small
                          icon="undo"
                          onClick={() => {
                            setChosen(release);
                          }}
                        >
                          Auf diese Version zurücksetzen
                        </Button>
                      )
                    )}
                  </div>
                  <ReleaseNotes r={release} />
                </li>
              );
            })}
          </ol>
        )}
      </Card>

      {chosen && (
        <InstallVersionDialog
          key={chosen.version}
          release={chosen}
          back={chosen.version !== offered?.version}
          onClose={() => {
            setChosen(null);
          }}
        />
      )}
    </div>
  );
}
