import { api } from "../../../api";
import { useStore } from "../../../app/storeContext";
import { usePolling } from "../../../app/usePolling";
import {
  Button,
  Card,
  Checkbox,
  findTheme,
  IconButton,
  NumberInput,
  Select,
  SettingRow,
  Switch,
} from "../../../kit";
import type { Overlay } from "../../../records";
import { OverlayPanel } from "../../../views/OverlayPanel";
import { hotkeyLabel } from "./hotkeys";
import { OverlayColorRow } from "./OverlayColorRow";
import {
  monitorOptions,
  moveItem,
  overlayAnchors,
  overlayIntervals,
  overlayLookDefaults,
  overlaySampleValues,
  overlayValueIds,
  overlayValueName,
} from "./overlayConfig";

// Where each anchor's dot sits in its button.
const anchorDots: Record<string, string> = {
  tl: "items-start justify-start",
  tc: "items-start justify-center",
  tr: "items-start justify-end",
  bl: "items-end justify-start",
  bc: "items-end justify-center",
  br: "items-end justify-end",
};

const previewField = {
  background: "repeating-linear-gradient(135deg, #2c3a4a 0 22px, #35455a 22px 44px)",
};

/** The overlay window: whether it shows, which values, where and in which look. */
export function OverlaySettings() {
  const { settings, themes, patch } = useStore();
  const overlay = settings.overlay;
  const [monitors] = usePolling(() => api.monitors(), []);

  const change = (part: Partial<Overlay>) => {
    void patch({ overlay: { ...overlay, ...part } });
  };
  const switchRow = (
    key: "horizontal" | "labels" | "bars" | "alerts" | "bold",
    title: string,
    text?: string,
  ) => (
    <SettingRow title={title} text={text}>
      <Switch
        label={title}
        on={overlay[key]}
        onChange={(on) => {
          change({ [key]: on });
        }}
      />
    </SettingRow>
  );
  const numberRow = (
    key:
      "offsetX" | "offsetY" | "fontSize" | "padding" | "radius" | "backgroundOpacity" | "opacity",
    title: string,
    unit: string,
    min: number,
    max: number,
  ) => (
    <SettingRow title={title}>
      <NumberInput
        label={title}
        unit={unit}
        min={min}
        max={max}
        value={overlay[key]}
        onCommit={(value) => {
          change({ [key]: value });
        }}
      />
    </SettingRow>
  );

  const overlayKey = settings.hotkeys.overlay ?? "";
  const others = overlayValueIds.filter((id) => !overlay.items.includes(id));
  const last = overlay.items.length - 1;

  return (
    <div className="flex flex-col gap-4">
      <Card title="Overlay" icon="layers">
        <SettingRow
          title="Overlay anzeigen"
          text={
            overlayKey !== ""
              ? `Geht auch mit ${hotkeyLabel(overlayKey)}.`
              : "Unter „Tastenkürzel“ kannst du dafür eine Kombination festlegen."
          }
        >
          <Switch
            label="Overlay anzeigen"
            on={overlay.enabled}
            onChange={(on) => {
              change({ enabled: on });
            }}
          />
        </SettingRow>
        <SettingRow
          title="Nur beim Spielen und Messen"
          text="Blendet das Overlay aus, solange kein Spiel aus deinen Profilen und keine Messung läuft."
        >
          <Switch
            label="Nur beim Spielen und Messen"
            on={overlay.onlyInGame}
            onChange={(on) => {
              change({ onlyInGame: on });
            }}
          />
        </SettingRow>
        <div
          className="mt-3 flex max-h-[420px] items-center justify-center overflow-auto rounded-xl p-6"
          style={previewField}
          data-testid="overlay-preview"
        >
          <OverlayPanel settings={overlay} values={overlaySampleValues} />
        </div>
        <p className="mt-3 text-[13px] text-muted">
          Vorschau mit Beispielwerten. Das Overlay ist ein eigenes Fenster und greift nicht ins
          Spiel ein. Sichtbar ist es bei „Randloses Fenster“ und „Fenster“, nicht bei exklusivem
          Vollbild.
        </p>
      </Card>

      <Card title="Werte" icon="dashboard">
        <ul className="flex flex-col gap-1">
          {overlay.items.map((id, i) => {
            const name = overlayValueName(id);
            return (
              <li key={id} className="flex items-center gap-2">
                <div className="min-w-0 flex-1">
                  <Checkbox
                    checked
                    disabled={overlay.items.length === 1}
                    onChange={() => {
                      change({ items: overlay.items.filter((item) => item !== id) });
                    }}
                  >
                    {name}
                  </Checkbox>
                </div>
                <IconButton
                  icon="up"
                  label={`${name} nach oben`}
                  disabled={i === 0}
                  onClick={() => {
                    change({ items: moveItem(overlay.items, id, -1) });
                  }}
                />
                <IconButton
                  icon="down"
                  label={`${name} nach unten`}
                  disabled={i === last}
                  onClick={() => {
                    change({ items: moveItem(overlay.items, id, 1) });
                  }}
                />
              </li>
            );
          })}
          {others.map((id) => (
            <li key={id} className="py-1 text-muted">
              <Checkbox
                checked={false}
                onChange={() => {
                  change({ items: [...overlay.items, id] });
                }}
              >
                {overlayValueName(id)}
              </Checkbox>
            </li>
          ))}
        </ul>
        <p className="mt-3 text-[13px] text-muted">
          Kann ein Wert nicht gelesen werden, steht dort ein Strich.
        </p>
      </Card>

      <Card title="Position" icon="desktop">
        <SettingRow title="Ecke">
          <div role="group" aria-label="Ecke" className="grid grid-cols-3 gap-1.5">
            {overlayAnchors.map(([id, name]) => (
              <button
                key={id}
                type="button"
                title={name}
                aria-label={name}
                aria-pressed={overlay.anchor === id}
                onClick={() => {
                  change({ anchor: id });
                }}
                className={`flex h-9 w-14 rounded-lg border p-1.5 transition ${anchorDots[id] ?? ""} ${
                  overlay.anchor === id
                    ? "border-accent bg-primary/18"
                    : "border-border hover:border-accent"
                }`}
              >
                <span
                  className={`block h-2 w-4 rounded-sm ${overlay.anchor === id ? "bg-accent" : "bg-muted"}`}
                />
              </button>
            ))}
          </div>
        </SettingRow>
        <SettingRow title="Bildschirm">
          <Select
            label="Bildschirm"
            value={overlay.monitor}
            options={monitorOptions(monitors, overlay.monitor)}
            onChange={(monitor) => {
              change({ monitor });
            }}
          />
        </SettingRow>
        {numberRow("offsetX", "Abstand zum seitlichen Rand", "px", 0, 2000)}
        {numberRow("offsetY", "Abstand nach oben oder unten", "px", 0, 2000)}
      </Card>

      <Card
        title="Aussehen"
        icon="palette"
        action={
          <>
            <Button
              small
              icon="palette"
              onClick={() => {
                const colors = findTheme(settings.theme, themes).colors;
                change({ background: colors.background, text: colors.text, accent: colors.accent });
              }}
            >
              Farben vom Design
            </Button>
            <Button
              small
              icon="undo"
              onClick={() => {
                change(overlayLookDefaults);
              }}
            >
              Standard
            </Button>
          </>
        }
      >
        {switchRow("horizontal", "Werte nebeneinander")}
        {switchRow("labels", "Bezeichnungen zeigen")}
        {switchRow("bars", "Balken zeigen")}
        {switchRow(
          "alerts",
          "Auffällige Werte hervorheben",
          "Färbt zum Beispiel hohe Temperaturen und vollen Speicher.",
        )}
        {switchRow("bold", "Fette Schrift")}
        {numberRow("fontSize", "Schriftgröße", "px", 9, 48)}
        {numberRow("padding", "Innenabstand", "px", 0, 40)}
        {numberRow("radius", "Runde Ecken", "px", 0, 40)}
        {numberRow("backgroundOpacity", "Deckkraft des Hintergrunds", "%", 0, 100)}
        {numberRow("opacity", "Deckkraft insgesamt", "%", 20, 100)}
        <OverlayColorRow
          title="Hintergrund"
          value={overlay.background}
          onChange={(background) => {
            change({ background });
          }}
        />
        <OverlayColorRow
          title="Werte"
          value={overlay.text}
          onChange={(text) => {
            change({ text });
          }}
        />
        <OverlayColorRow
          title="Bezeichnungen und Balken"
          value={overlay.accent}
          onChange={(accent) => {
            change({ accent });
          }}
        />
        <SettingRow
          title="Aktualisieren alle"
          text="Häufiger ist genauer, kostet aber etwas mehr CPU."
        >
          <Select
            label="Aktualisieren alle"
            value={overlay.intervalMs}
            options={overlayIntervals}
            onChange={(intervalMs) => {
              change({ intervalMs });
            }}
          />
        </SettingRow>
      </Card>
    </div>
  );
}
