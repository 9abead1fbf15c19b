import {
  Button,
  Card,
  FormField,
  isHexColor,
  Notice,
  themeKeys,
  themeLabels,
  type Theme,
  type ThemeColors,
} from "../../kit";
import { allColorsValid, contrastWarnings, typedColor } from "./themeRules";

interface ThemeEditorProps {
  theme: Theme;
  onChange: (theme: Theme) => void;
  onCancel: () => void;
  onSave: () => void;
  /** The colours in use, what "Farben zurücksetzen" goes back to. */
  start: ThemeColors;
}

export function ThemeEditor({ theme, onChange, onCancel, onSave, start }: ThemeEditorProps) {
  const valid = allColorsValid(theme.colors);
  const warnings = contrastWarnings(theme.colors);
  const setColor = (key: keyof ThemeColors, value: string) => {
    onChange({ ...theme, colors: { ...theme.colors, [key]: value } });
  };

  return (
    <Card
      title={theme.id === "" ? "Eigenes Design" : "Design bearbeiten"}
      icon="edit"
      action={
        <Button
          small
          icon="undo"
          onClick={() => {
            onChange({ ...theme, colors: { ...start } });
          }}
        >
          Farben zurücksetzen
        </Button>
      }
    >
      <div className="flex flex-col gap-4">
        <p className="text-muted">
          Die Vorschau gilt sofort in der ganzen App. Gespeichert wird erst mit „Speichern“.
        </p>
        <FormField
          label="Name"
          control={
            <input
              type="text"
              maxLength={60}
              value={theme.name}
              onChange={(event) => {
                onChange({ ...theme, name: event.target.value });
              }}
            />
          }
        />
        <div className="grid gap-x-6 gap-y-2 sm:grid-cols-2">
          {themeKeys.map((key) => {
            const color = theme.colors[key];
            const label = themeLabels[key];
            const ok = isHexColor(color);
            return (
              <div key={key} className="flex items-center gap-3">
                <input
                  type="color"
                  aria-label={`${label} wählen`}
                  className="h-8 w-10 shrink-0 cursor-pointer rounded border border-border bg-transparent"
                  value={ok ? color.toLowerCase() : "#000000"}
                  onChange={(event) => {
                    setColor(key, event.target.value);
                  }}
                />
                <span className="min-w-0 flex-1">{label}</span>
                <input
                  type="text"
                  maxLength={7}
                  aria-label={`${label} als HEX`}
                  aria-invalid={!ok || undefined}
                  className={`w-28 font-mono ${ok ? "" : "border-bad!"}`}
                  value={color}
                  onChange={(event) => {
                    setColor(key, typedColor(event.target.value));
                  }}
                />
              </div>
            );
          })}
        </div>
        {warnings.length > 0 && (
          <Notice tone="warn">
            Schwer lesbar: {warnings.join(", ")}. Mehr Kontrast zwischen Text und Fläche hilft.
          </Notice>
        )}
        {!valid && <p className="text-bad">Jede Farbe braucht einen HEX-Wert wie #8B5CF6.</p>}
        <div className="flex flex-wrap gap-2">
          <Button
            kind="primary"
            icon="check"
            disabled={!valid || theme.name.trim() === ""}
            onClick={onSave}
          >
            Speichern
          </Button>
          <Button onClick={onCancel}>Abbrechen</Button>
        </div>
      </div>
    </Card>
  );
}
