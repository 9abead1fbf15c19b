import { useState } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Badge, Button, Checkbox, Dialog, Icon, Notice, Spinner } from "../../kit";
import type { OriginItem, ResultLine } from "../../records";
import { canReset, itemsToReset, notOverwritten, resultNotice, splitOrigins } from "./historyRules";

function OriginLine({ item }: { item: OriginItem }) {
  return (
    <span className="flex min-w-0 flex-col gap-1">
      <span className="flex flex-wrap items-center gap-2">
        <span className="font-medium">{item.title}</span>
        {item.admin && (
          <Badge icon="admin" tone="muted">
            Admin
          </Badge>
        )}
        {item.reboot && <Badge tone="warn">Wirkt nach Neustart</Badge>}
      </span>
      <span className="flex flex-wrap items-center gap-1.5 text-[13px] text-muted">
        <span>{item.current}</span>
        <Icon name="chevron" size={14} />
        <span className="text-text">{item.original}</span>
      </span>
    </span>
  );
}

function ResultList({ results, foreign }: { results: ResultLine[]; foreign: OriginItem[] }) {
  const [tone, text] = resultNotice(results, foreign.length);
  return (
    <div className="flex flex-col gap-3">
      <Notice tone={tone}>{text}</Notice>
      <ul className="flex flex-col divide-y divide-border">
        {results.map((line, index) => (
          <li
            key={`${line.title} ${String(index)}`}
            className="flex flex-col gap-1 py-2"
            data-testid="result-line"
          >
            <span className="flex items-center gap-2">
              <span className="min-w-0 flex-1 font-medium">{line.title}</span>
              {line.ok ? (
                <Badge tone="ok">Wiederhergestellt</Badge>
              ) : (
                <Badge tone="bad">Fehlgeschlagen</Badge>
              )}
            </span>
            {!line.ok && <p className="selectable text-[13px] text-muted">{line.message}</p>}
          </li>
        ))}
      </ul>
      {foreign.length > 0 && <p className="text-muted">{notOverwritten(foreign)}</p>}
    </div>
  );
}

/** Sets everything the program changed back to what it was before its first change. */
export function ResetAllDialog({ onClose }: { onClose: () => void }) {
  const { active, run, reload } = useStore();
  const [origins, reloadOrigins] = usePolling(() => api.origins(), []);
  const [ticked, setTicked] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [results, setResults] = useState<ResultLine[] | null>(null);

  const split = splitOrigins(origins ?? []);
  const toReset = itemsToReset(split, ticked);
  const profileName = active?.session.profileName ?? null;
  const enabled = canReset(origins !== undefined, toReset.length, profileName !== null);
  const failed = results?.some((line) => !line.ok) ?? false;

  const close = () => {
    if (!busy) onClose();
  };

  const start = async () => {
    setBusy(true);
    const lines = await run(api.resetAll(ticked));
    if (lines !== undefined) {
      setResults(lines);
      await reload();
    }
    setTicked([]);
    await reloadOrigins();
    setBusy(false);
  };

  const tick = (ref: string, on: boolean) => {
    setTicked((list) => (on ? [...list, ref] : list.filter((r) => r !== ref)));
  };

  const footer =
    results !== null && !failed ? (
      <Button kind="primary" onClick={onClose}>
        Fertig
      </Button>
    ) : (
      <>
        <Button disabled={busy} onClick={onClose}>
          {results === null ? "Abbrechen" : "Schließen"}
        </Button>
        <Button
          kind="primary"
          icon="undo"
          busy={busy}
          disabled={!enabled}
          onClick={() => void start()}
        >
          {results === null ? "Alles zurücksetzen" : "Erneut versuchen"}
        </Button>
      </>
    );

  return (
    <Dialog wide title="Alles zurücksetzen" onClose={close} footer={footer}>
      {results !== null ? (
        <ResultList results={results} foreign={split.foreign} />
      ) : (
        <div className="flex flex-col gap-3">
          <p>
            Pelvaro hat vor jeder Änderung den vorherigen Wert gesichert. Hier stellst du jede
            Einstellung auf den Wert zurück, den sie vor der ersten Änderung durch Pelvaro hatte.
            Deine Profile bleiben gespeichert.
          </p>
          {origins === undefined && (
            <div className="flex justify-center py-4">
              <Spinner />
            </div>
          )}
          {profileName !== null && (
            <Notice tone="accent">
              {`„${profileName}“ wird dabei deaktiviert. Beendete Programme startet Pelvaro neu, wenn das Profil es vorsieht.`}
            </Notice>
          )}
          {origins !== undefined && origins.length === 0 && profileName === null && (
            <Notice tone="ok">
              Es gibt nichts zurückzusetzen. Keine Einstellung ist derzeit durch Pelvaro verändert.
            </Notice>
          )}
          {split.own.length > 0 && (
            <ul className="flex flex-col divide-y divide-border" aria-label="Von Pelvaro geändert">
              {split.own.map((item) => (
                <li key={item.ref} className="py-2" data-testid="own-origin">
                  <OriginLine item={item} />
                </li>
              ))}
            </ul>
          )}
          {split.foreign.length > 0 && (
            <>
              <Notice tone="warn">
                Diese Werte wurden nach Pelvaro noch einmal geändert, zum Beispiel von dir oder
                Windows. Sie bleiben, wie sie sind, außer du wählst sie hier aus.
              </Notice>
              <ul className="flex flex-col divide-y divide-border">
                {split.foreign.map((item) => (
                  <li key={item.ref} className="py-2" data-testid="foreign-origin">
                    <Checkbox
                      checked={ticked.includes(item.ref)}
                      disabled={busy}
                      onChange={(on) => {
                        tick(item.ref, on);
                      }}
                    >
                      <OriginLine item={item} />
                    </Checkbox>
                  </li>
                ))}
              </ul>
            </>
          )}
          {toReset.some((item) => item.admin) && (
            <p className="text-muted">Windows fragt dafür einmal nach Administratorrechten.</p>
          )}
          <p className="text-[13px] text-muted">
            Nicht betroffen: Änderungen, die nicht von Pelvaro stammen, und Programme, die du über
            „Analyseprogramme“ installiert hast.
          </p>
        </div>
      )}
    </Dialog>
  );
}
