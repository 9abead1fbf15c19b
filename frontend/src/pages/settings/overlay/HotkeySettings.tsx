import { useEffect, useRef, useState } from "react";
import { api } from "../../../api";
import { useStore } from "../../../app/storeContext";
import { usePolling } from "../../../app/usePolling";
import { subscribe } from "../../../ipc/events";
import { Badge, Button, Card, IconButton, Notice, SettingRow } from "../../../kit";
import { HotkeyKeys } from "./HotkeyKeys";
import { hotkeyActions, hotkeyFromKeyEvent, hotkeyLabel, sameCombination } from "./hotkeys";

/** The global key combinations of the six actions, each captured from one key press. */
export function HotkeySettings() {
  const { settings, patch, run, toast } = useStore();
  const [errors, reloadErrors] = usePolling(() => api.hotkeyErrors(), []);
  const [capturing, setCapturing] = useState<string | null>(null);
  const [hint, setHint] = useState("");
  const hotkeys = settings.hotkeys;

  useEffect(
    () =>
      subscribe("hotkeys-applied", () => {
        void reloadErrors();
      }),
    [reloadErrors],
  );

  // The key handler reads the latest map without restarting the capture.
  const latest = useRef({ hotkeys, patch, toast });
  useEffect(() => {
    latest.current = { hotkeys, patch, toast };
  });

  useEffect(() => {
    if (capturing === null) return;
    const action = capturing;
    // The program's own hotkeys would swallow the very press being captured.
    void run(api.pauseHotkeys(true));

    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.type !== "keydown" || event.repeat) return;
      if (event.key === "Escape" || event.code === "Escape") {
        setCapturing(null);
        return;
      }
      const captured = hotkeyFromKeyEvent(event);
      if ("hint" in captured) {
        setHint(captured.hint);
        return;
      }
      const { hotkeys: map, patch: save, toast: show } = latest.current;
      const holder = hotkeyActions.find(
        (a) => a.id !== action && sameCombination(map[a.id] ?? "", captured.combination),
      );
      if (holder) {
        setHint(`Schon vergeben für „${holder.title}“.`);
        return;
      }
      setCapturing(null);
      void save({ hotkeys: { ...map, [action]: captured.combination } }).then((saved) => {
        if (saved) show(`${hotkeyLabel(captured.combination)} gespeichert.`);
      });
    };
    const onBlur = () => {
      setCapturing(null);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
      window.removeEventListener("blur", onBlur);
      void run(api.pauseHotkeys(false));
    };
  }, [capturing, run]);

  const capture = (action: string | null) => {
    setHint("");
    setCapturing(action);
  };

  return (
    <div className="flex flex-col gap-4">
      <Card title="Tastenkürzel" icon="keyboard">
        <p className="mb-4 text-[13px] text-muted">
          Gelten überall in Windows, auch im Spiel. Möglich sind bis zu drei Tasten: ein oder zwei
          aus Strg, Alt, Umschalt und Windows plus eine weitere. F-Tasten gehen auch allein.
        </p>
        {hotkeyActions.map((action) => {
          const combination = hotkeys[action.id] ?? "";
          const active = capturing === action.id;
          const refusal = errors?.[action.id];
          const warning = active
            ? hint
            : refusal !== undefined && combination !== ""
              ? `${refusal}. Wähle eine andere Kombination.`
              : "";
          return (
            <SettingRow
              key={action.id}
              title={action.title}
              text={
                action.description !== undefined || warning !== "" ? (
                  <>
                    {action.description !== undefined && <span>{action.description}</span>}
                    {warning !== "" && (
                      <span className="block text-warn" role={active ? "status" : undefined}>
                        {warning}
                      </span>
                    )}
                  </>
                ) : undefined
              }
            >
              {active ? (
                <Badge tone="accent">Tasten drücken, Esc bricht ab</Badge>
              ) : combination !== "" ? (
                <HotkeyKeys k={combination} />
              ) : (
                <span className="text-muted">Nicht belegt</span>
              )}
              <Button
                small
                onClick={() => {
                  capture(active ? null : action.id);
                }}
              >
                {active ? "Abbrechen" : "Ändern"}
              </Button>
              <IconButton
                icon="close"
                label={`Tastenkürzel für ${action.title} entfernen`}
                disabled={combination === ""}
                onClick={() => {
                  void patch({ hotkeys: { ...hotkeys, [action.id]: "" } });
                }}
              />
            </SettingRow>
          );
        })}
      </Card>
      <Notice>
        Eine Kombination, die hier belegt ist, kommt im Spiel nicht mehr an. Nimm deshalb keine, die
        du beim Spielen brauchst.
      </Notice>
    </div>
  );
}
