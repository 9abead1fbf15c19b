import { useEffect, useState } from "react";
import { api } from "../../api";
import {
  Badge,
  Button,
  Card,
  Checkbox,
  FormField,
  Icon,
  IconButton,
  isHexColor,
  Notice,
  NumberInput,
  Page,
  RiskBadge,
  Select,
  SettingRow,
  Switch,
} from "../../kit";
import type { MeasureStatus, Profile } from "../../records";
import { useStore } from "../../app/storeContext";
import { ProgramPickerDialog, type PickTarget } from "./ProgramPickerDialog";
import {
  autoLabels,
  behaviorLabels,
  countEnabled,
  defaultColor,
  defaultIcons,
  defaultKinds,
  keepsConsent,
  kindLabel,
  measureOn,
  iconLabel,
  programLabel,
  swatches,
  upperColor,
  withGame,
  withMeasure,
  withProgram,
} from "./profileRules";

interface ProfileEditorProps {
  start: Profile;
  onClose: () => void;
}

function MeasureRow({
  measure,
  on,
  onSwitch,
}: {
  measure: MeasureStatus;
  on: boolean;
  onSwitch: (on: boolean) => void;
}) {
  return (
    <li className="flex items-start gap-3 rounded-xl border border-border px-3.5 py-3">
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="font-medium">{measure.title}</span>
          {measure.risk !== "low" && <RiskBadge risk={measure.risk} />}
          {measure.admin && <Badge icon="admin">Admin</Badge>}
          {measure.reboot && <Badge tone="warn">Neustart</Badge>}
        </div>
        <p className="text-[13px] text-muted">{measure.effect}</p>
        {measure.unavailable !== null && (
          <p className="text-[13px] text-warn">{`Auf diesem PC nicht verfügbar: ${measure.unavailable}`}</p>
        )}
        {on && measure.depends.length > 0 && (
          <p className="text-[13px] text-muted">{`Braucht: ${measure.depends.join(", ")}`}</p>
        )}
      </div>
      <Switch on={on} onChange={onSwitch} label={measure.title} />
    </li>
  );
}

/** The whole-page editor of one profile; the list comes back when it closes. */
export function ProfileEditor({ start, onClose }: ProfileEditorProps) {
  const { info, run, reload, confirm } = useStore();
  const [draft, setDraft] = useState<Profile>(start);
  const [consent, setConsent] = useState(false);
  const [measures, setMeasures] = useState<MeasureStatus[] | null>(null);
  const [picker, setPicker] = useState<PickTarget | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    let gone = false;
    void run(api.measures()).then((list) => {
      if (!gone && list) setMeasures(list.measures);
    });
    // A stored consent still counts when it covers exactly this starting state.
    if (start.autoConsent !== null) {
      void run(api.fingerprint(start)).then((print) => {
        if (!gone && print !== undefined && print === start.autoConsent) setConsent(true);
      });
    }
    return () => {
      gone = true;
    };
    // Loaded once for the profile the editor opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const change = (part: Partial<Profile>) => {
    setDraft((d) => ({ ...d, ...part }));
    if (!keepsConsent(part)) setConsent(false);
  };
  // The rules hand back the same profile when nothing changes (an exe already listed).
  const replace = (next: Profile) => {
    if (next === draft) return;
    setDraft(next);
    setConsent(false);
  };

  const changed = JSON.stringify(draft) !== JSON.stringify(start);
  const trimmed = draft.name.trim();

  const cancel = async () => {
    if (
      changed &&
      !(await confirm({
        title: "Änderungen verwerfen?",
        text: "Deine Änderungen an diesem Profil sind noch nicht gespeichert.",
        yes: "Verwerfen",
        danger: true,
      }))
    )
      return;
    onClose();
  };

  const save = async () => {
    setSaving(true);
    const stored = await run(api.saveProfile(draft, consent), "Profil gespeichert.");
    if (stored !== undefined) {
      await reload();
      onClose();
      return;
    }
    setSaving(false);
  };

  const color = isHexColor(draft.color) ? draft.color : defaultColor;
  const enabled = countEnabled(draft);
  const hasGames = draft.games.length > 0;

  return (
    <Page
      title={draft.id === "" ? "Neues Profil" : "Profil bearbeiten"}
      actions={
        <>
          <Button onClick={() => void cancel()}>Abbrechen</Button>
          <Button
            kind="primary"
            icon="check"
            busy={saving}
            disabled={trimmed === ""}
            onClick={() => void save()}
          >
            Speichern
          </Button>
        </>
      }
    >
      <div className="grid grid-cols-1 gap-5 xl:grid-cols-2">
        <Card title="Allgemein" icon="profiles">
          <div className="flex flex-col gap-4">
            <FormField
              label="Name"
              control={
                <input
                  type="text"
                  maxLength={60}
                  value={draft.name}
                  // A new profile starts with its name.
                  autoFocus={start.id === ""}
                  onChange={(e) => {
                    change({ name: e.target.value });
                  }}
                />
              }
            />
            <FormField
              label="Beschreibung"
              control={
                <textarea
                  maxLength={500}
                  rows={3}
                  className="resize-y"
                  value={draft.description}
                  onChange={(e) => {
                    change({ description: e.target.value });
                  }}
                />
              }
            />
            <FormField
              label="Typ"
              control={
                <Select
                  value={draft.kind}
                  options={(info.kinds ?? defaultKinds).map((k) => [k, kindLabel(k)] as const)}
                  onChange={(kind) => {
                    change({ kind });
                  }}
                />
              }
            />
            <div className="flex flex-col gap-1">
              <span className="text-[13px] text-muted" id="profile-icon-label">
                Symbol
              </span>
              <div
                role="radiogroup"
                aria-labelledby="profile-icon-label"
                className="flex flex-wrap gap-2"
              >
                {(info.icons ?? defaultIcons).map((icon) => {
                  const chosen = draft.icon === icon;
                  return (
                    <button
                      key={icon}
                      type="button"
                      role="radio"
                      aria-checked={chosen}
                      aria-label={iconLabel(icon)}
                      title={iconLabel(icon)}
                      onClick={() => {
                        change({ icon });
                      }}
                      className={`flex size-10 items-center justify-center rounded-lg border transition-colors ${
                        chosen ? "border-accent" : "border-border text-muted hover:bg-hover"
                      }`}
                      style={chosen ? { color } : undefined}
                    >
                      <Icon name={icon} size={21} />
                    </button>
                  );
                })}
              </div>
            </div>
            <div className="flex flex-col gap-1">
              <span className="text-[13px] text-muted">Farbe</span>
              <div className="flex flex-wrap items-center gap-2">
                {swatches.map((swatch) => {
                  const chosen = upperColor(draft.color) === swatch;
                  return (
                    <button
                      key={swatch}
                      type="button"
                      aria-label={`Farbe ${swatch}`}
                      aria-pressed={chosen}
                      title={swatch}
                      onClick={() => {
                        change({ color: swatch });
                      }}
                      className={`size-7 rounded-full border-2 ${
                        chosen ? "border-text" : "border-transparent"
                      }`}
                      style={{ backgroundColor: swatch }}
                    />
                  );
                })}
                <label className="ml-2 inline-flex items-center gap-2 text-[13px] text-muted">
                  <input
                    type="color"
                    aria-label="Eigene Farbe"
                    className="h-7 w-9 cursor-pointer rounded border border-border bg-transparent"
                    value={color.toLowerCase()}
                    onChange={(e) => {
                      change({ color: upperColor(e.target.value) });
                    }}
                  />
                  Eigene Farbe
                </label>
              </div>
            </div>
          </div>
        </Card>

        <Card
          title="Spiele"
          icon="gamepad"
          action={
            <Button
              small
              icon="plus"
              onClick={() => {
                setPicker("game");
              }}
            >
              Hinzufügen
            </Button>
          }
        >
          {!hasGames && (
            <p className="text-muted">Ohne Spiel lässt sich das Profil nur von Hand aktivieren.</p>
          )}
          {hasGames && (
            <div className="flex flex-col gap-4">
              <ul className="flex flex-col gap-2">
                {draft.games.map((game, index) => (
                  <li key={game.exe} className="flex items-center gap-2">
                    <input
                      type="text"
                      aria-label="Anzeigename"
                      className="min-w-0 flex-1"
                      value={game.name}
                      onChange={(e) => {
                        const games = draft.games.map((g, i) =>
                          i === index ? { ...g, name: e.target.value } : g,
                        );
                        change({ games });
                      }}
                    />
                    <span className="max-w-[40%] truncate text-[13px] text-muted" title={game.exe}>
                      {game.exe}
                    </span>
                    <IconButton
                      icon="close"
                      label={`${game.name} entfernen`}
                      onClick={() => {
                        change({ games: draft.games.filter((_, i) => i !== index) });
                      }}
                    />
                  </li>
                ))}
              </ul>
              <FormField
                label="Beim Spielstart"
                control={
                  <Select
                    value={draft.auto}
                    options={autoLabels}
                    onChange={(auto) => {
                      change({ auto });
                    }}
                  />
                }
              />
              {draft.auto === "auto" && (
                <Notice tone={consent ? "ok" : "warn"}>
                  <Checkbox checked={consent} onChange={setConsent}>
                    Ich erlaube Pelvaro, dieses Profil bei Spielstart ohne Nachfrage auszuführen.
                    Nach jeder Änderung am Profil muss ich das neu erlauben.
                  </Checkbox>
                  <p className="mt-1 text-[13px] text-muted">
                    Punkte mit Adminrechten und optionale Programme bleiben dabei aus.
                  </p>
                </Notice>
              )}
              <div>
                <SettingRow
                  title="Nach Spielende zurücksetzen"
                  text="Wartet kurz, falls das Spiel nur neu startet."
                >
                  <Switch
                    on={draft.restoreOnExit}
                    label="Nach Spielende zurücksetzen"
                    onChange={(restoreOnExit) => {
                      change({ restoreOnExit });
                    }}
                  />
                </SettingRow>
                <SettingRow
                  title="Beendete Programme wieder starten"
                  text="Nur Programme, deren Speicherort Pelvaro kennt."
                >
                  <Switch
                    on={draft.restartPrograms}
                    label="Beendete Programme wieder starten"
                    onChange={(restartPrograms) => {
                      change({ restartPrograms });
                    }}
                  />
                </SettingRow>
                <SettingRow
                  title="Priorität"
                  text="Passen mehrere Profile zu einem Spiel, gewinnt die höhere Zahl."
                >
                  <NumberInput
                    value={draft.priority}
                    min={-100}
                    max={100}
                    label="Priorität"
                    onCommit={(priority) => {
                      change({ priority });
                    }}
                  />
                </SettingRow>
              </div>
            </div>
          )}
        </Card>

        <Card
          title="Programme"
          icon="process"
          className="xl:col-span-2"
          action={
            <Button
              small
              icon="plus"
              onClick={() => {
                setPicker("program");
              }}
            >
              Hinzufügen
            </Button>
          }
        >
          {draft.programs.length === 0 ? (
            <p className="text-muted">
              Lege fest, welche Programme beim Aktivieren beendet, gestartet oder bewusst geöffnet
              bleiben.
            </p>
          ) : (
            <ul className="flex flex-col divide-y divide-border">
              {draft.programs.map((rule, index) => (
                <li key={rule.exe} className="flex items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <div className="truncate font-medium">{rule.name}</div>
                    <div className="truncate text-[13px] text-muted" title={rule.exe}>
                      {programLabel(rule.exe)}
                    </div>
                  </div>
                  <Select
                    value={rule.behavior}
                    options={behaviorLabels}
                    label={`Verhalten von ${rule.name}`}
                    onChange={(behavior) => {
                      change({
                        programs: draft.programs.map((p, i) =>
                          i === index ? { ...p, behavior } : p,
                        ),
                      });
                    }}
                  />
                  <IconButton
                    icon="close"
                    label={`${rule.name} entfernen`}
                    onClick={() => {
                      change({ programs: draft.programs.filter((_, i) => i !== index) });
                    }}
                  />
                </li>
              ))}
            </ul>
          )}
        </Card>

        <Card
          title="Optimierungen"
          icon="optimize"
          className="xl:col-span-2"
          action={<Badge tone="accent">{`${String(enabled)} gewählt`}</Badge>}
        >
          {measures !== null && (
            <ul className="grid grid-cols-1 gap-2 lg:grid-cols-2">
              {measures.map((measure) => (
                <MeasureRow
                  key={measure.id}
                  measure={measure}
                  on={measureOn(draft, measure.id)}
                  onSwitch={(on) => {
                    replace(withMeasure(draft, measure.id, on));
                  }}
                />
              ))}
            </ul>
          )}
        </Card>
      </div>
      {picker !== null && (
        <ProgramPickerDialog
          target={picker}
          onClose={() => {
            setPicker(null);
          }}
          onPick={(name, exe) => {
            replace(picker === "game" ? withGame(draft, name, exe) : withProgram(draft, name, exe));
            setPicker(null);
          }}
        />
      )}
    </Page>
  );
}
