import { useEffect, useMemo, useRef, useState } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import {
  Button,
  Card,
  findTheme,
  IconButton,
  presetThemes,
  SettingRow,
  Switch,
  type Theme,
} from "../../kit";
import { ThemeEditor } from "./ThemeEditor";
import { ThemePreview } from "./ThemePreview";
import { allColorsValid } from "./themeRules";

const standard = "dark-violet";

export function ThemeSettings() {
  const { settings, themes, patch, run, confirm, toast, reloadThemes, preview } = useStore();
  const [edited, setEdited] = useState<Theme | null>(null);
  const inUse = useMemo(() => findTheme(settings.theme, themes).colors, [settings.theme, themes]);

  // The preview follows every complete set of colours; an unfinished one keeps the last.
  const shown = useRef<Theme["colors"] | null>(null);
  useEffect(() => {
    if (edited && allColorsValid(edited.colors)) shown.current = edited.colors;
    if (!edited) shown.current = null;
    preview(shown.current);
  }, [edited, preview]);
  // Leaving the section drops the preview with the edit.
  useEffect(
    () => () => {
      preview(null);
    },
    [preview],
  );

  const endEditing = () => {
    setEdited(null);
  };
  const choose = (id: string) => {
    endEditing();
    void patch({ theme: id });
  };
  const save = async () => {
    if (!edited) return;
    const stored = await run(api.saveTheme(edited), "Design gespeichert.");
    if (stored === undefined) return;
    await reloadThemes();
    await patch({ theme: stored.id });
    setEdited(null);
  };
  const importTheme = async () => {
    const theme = await run(api.importTheme());
    if (!theme) return;
    await reloadThemes();
    toast(`„${theme.name}“ importiert.`);
  };
  const remove = async (theme: Theme) => {
    const yes = await confirm({
      title: `„${theme.name}“ löschen?`,
      text: "Ist das Design aktiv, wechselt Pelvaro zu Dark Violet.",
      yes: "Löschen",
      danger: true,
    });
    if (!yes) return;
    if ((await run(api.deleteTheme(theme.id), "Design gelöscht.")) === undefined) return;
    if (edited?.id === theme.id) endEditing();
    if (settings.theme === theme.id) await patch({ theme: standard });
    await reloadThemes();
  };

  const builtIn = new Set(presetThemes.map((t) => t.id));
  const tiles = [...presetThemes, ...themes.filter((t) => !builtIn.has(t.id))];

  return (
    <>
      <Card
        title="Design wählen"
        icon="palette"
        action={
          <>
            <Button small icon="down" onClick={() => void importTheme()}>
              Importieren
            </Button>
            {settings.theme !== standard && (
              <Button
                small
                icon="undo"
                onClick={() => {
                  choose(standard);
                }}
              >
                Auf Standard zurücksetzen
              </Button>
            )}
          </>
        }
      >
        <ul
          aria-label="Designs"
          className="grid grid-cols-[repeat(auto-fill,minmax(190px,1fr))] gap-3"
        >
          {tiles.map((theme) => {
            const chosen = theme.id === settings.theme;
            const own = !builtIn.has(theme.id);
            return (
              <li
                key={theme.id}
                className={`flex flex-col overflow-hidden rounded-xl border-2 ${
                  chosen ? "border-accent" : "border-border"
                }`}
              >
                <button
                  type="button"
                  aria-pressed={chosen}
                  className="flex flex-col gap-2 p-2 text-left enabled:hover:bg-hover"
                  onClick={() => {
                    choose(theme.id);
                  }}
                >
                  <ThemePreview c={theme.colors} />
                  <span className="truncate font-medium">{theme.name}</span>
                </button>
                {own && (
                  <div className="flex justify-end gap-1 border-t border-border px-1 py-0.5">
                    <IconButton
                      icon="edit"
                      label={`${theme.name} bearbeiten`}
                      onClick={() => {
                        setEdited({ ...theme, colors: { ...theme.colors } });
                      }}
                    />
                    <IconButton
                      icon="up"
                      label={`${theme.name} exportieren`}
                      onClick={() => void run(api.exportTheme(theme))}
                    />
                    <IconButton
                      icon="trash"
                      danger
                      label={`${theme.name} löschen`}
                      onClick={() => void remove(theme)}
                    />
                  </div>
                )}
              </li>
            );
          })}
        </ul>
        {!edited && (
          <div className="mt-4">
            <Button
              icon="plus"
              onClick={() => {
                setEdited({ id: "", name: "Mein Design", colors: { ...inUse } });
              }}
            >
              Eigenes Design erstellen
            </Button>
          </div>
        )}
      </Card>
      {edited && (
        <ThemeEditor
          theme={edited}
          start={inUse}
          onChange={setEdited}
          onCancel={endEditing}
          onSave={() => void save()}
        />
      )}
      <Card>
        <SettingRow title="Animationen reduzieren" text="Schaltet Übergänge in der ganzen App ab.">
          <Switch
            label="Animationen reduzieren"
            on={settings.reduceMotion}
            onChange={(on) => void patch({ reduceMotion: on })}
          />
        </SettingRow>
      </Card>
    </>
  );
}
