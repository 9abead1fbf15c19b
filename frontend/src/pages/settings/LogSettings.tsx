import { useState } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import {
  Badge,
  Button,
  Card,
  EmptyState,
  formatDateTime,
  Select,
  SettingRow,
  Spinner,
  type SelectOption,
  type Tone,
} from "../../kit";
import type { LogEntry } from "../../records";
import { UninstallDialog } from "./updates";
import { SettingNumberRow } from "./SettingRows";

type Entry = LogEntry & { id: number; at: string; level: string; area: string; message: string };

export const logLevelBadges: Record<string, [Tone, string]> = {
  info: ["muted", "Info"],
  warn: ["warn", "Warnung"],
  error: ["bad", "Fehler"],
};

/** Unknown levels keep their own text and the badge's default tone. */
export function levelBadge(level: string): [Tone, string] {
  return logLevelBadges[level] ?? ["muted", level];
}

const levels: readonly SelectOption<string>[] = [
  ["", "Alle Stufen"],
  ["info", "Info"],
  ["warn", "Warnungen"],
  ["error", "Fehler"],
];

export function LogSettings() {
  const { run, confirm } = useStore();
  const [level, setLevel] = useState("");
  const [search, setSearch] = useState("");
  const [uninstalling, setUninstalling] = useState(false);
  const [entries, reload] = usePolling(
    () => api.log(level === "" ? null : level, search) as Promise<Entry[]>,
    [level, search],
  );

  const clear = async () => {
    const yes = await confirm({
      title: "Protokoll leeren?",
      text: "Alle Einträge werden gelöscht. Der Verlauf deiner Profile bleibt erhalten.",
      yes: "Leeren",
      danger: true,
    });
    if (!yes) return;
    if ((await run(api.clearLog())) !== undefined) await reload();
  };

  return (
    <>
      <Card>
        <SettingNumberRow
          k="logRetentionDays"
          title="Einträge aufbewahren"
          unit="Tage"
          min={1}
          max={3650}
        />
      </Card>
      <Card
        title="Protokoll"
        icon="log"
        action={
          <>
            <Button small icon="up" onClick={() => void run(api.exportLog())}>
              Exportieren
            </Button>
            <Button small kind="danger" onClick={() => void clear()}>
              Leeren
            </Button>
          </>
        }
      >
        <div className="mb-3 flex flex-wrap gap-2">
          <input
            type="search"
            className="min-w-48 flex-1"
            placeholder="Suchen"
            aria-label="Protokoll durchsuchen"
            value={search}
            onChange={(event) => {
              setSearch(event.target.value);
            }}
          />
          <Select label="Stufe" value={level} options={levels} onChange={setLevel} />
        </div>
        {entries === undefined ? (
          <Spinner />
        ) : entries.length === 0 ? (
          <EmptyState icon="log" title="Keine Einträge" />
        ) : (
          <ul
            aria-label="Protokolleinträge"
            className="max-h-96 overflow-y-auto rounded-xl border border-border select-text"
          >
            {entries.map((entry) => {
              const [tone, text] = levelBadge(entry.level);
              return (
                <li
                  key={entry.id}
                  className="flex flex-wrap items-baseline gap-x-3 gap-y-1 border-b border-border px-3 py-2 last:border-b-0"
                >
                  <span className="text-[13px] tabular-nums">{formatDateTime(entry.at)}</span>
                  <Badge tone={tone}>{text}</Badge>
                  <span className="text-[13px] text-muted">{entry.area}</span>
                  <span className="min-w-0 basis-full break-words">{entry.message}</span>
                </li>
              );
            })}
          </ul>
        )}
      </Card>
      <Card title="Deinstallation" icon="trash">
        <SettingRow
          title="Pelvaro entfernen"
          text="Vorher wählst du, ob deine Profile und Einstellungen erhalten bleiben."
        >
          <Button
            small
            kind="danger"
            onClick={() => {
              setUninstalling(true);
            }}
          >
            Deinstallieren
          </Button>
        </SettingRow>
      </Card>
      {uninstalling && (
        <UninstallDialog
          onClose={() => {
            setUninstalling(false);
          }}
        />
      )}
    </>
  );
}
