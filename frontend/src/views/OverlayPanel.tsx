import type { CSSProperties } from "react";
import { LiveText } from "../kit/LiveText";
import type { Overlay, OverlayPayload } from "../records";
import { alertColor, needsShadow, overlayCells, withAlpha, type OverlayCell } from "./overlayCells";

interface OverlayPanelProps {
  settings: Overlay;
  values: OverlayPayload;
}

function Cell({ cell, settings }: { cell: OverlayCell; settings: Overlay }) {
  const { fontSize, labels, bars, alerts, accent, text } = settings;
  const alerting = alerts && cell.alert;
  const bar = bars && cell.bar !== null ? Math.min(100, Math.max(0, cell.bar)) : null;
  return (
    <div className="flex flex-col whitespace-nowrap" data-testid={`overlay-${cell.id}`}>
      <div className="flex items-baseline" style={{ gap: fontSize * 0.8 }}>
        {labels && <span style={{ color: accent }}>{cell.label}</span>}
        <span
          style={{
            minWidth: `${String(cell.width)}ch`,
            textAlign: labels ? "right" : "left",
            marginLeft: labels ? "auto" : undefined,
            color: alerting ? alertColor : undefined,
          }}
        >
          <LiveText>{cell.value}</LiveText>
        </span>
      </div>
      {bar !== null && (
        <div
          className="overflow-hidden rounded-full"
          style={{
            height: Math.max(2, fontSize * 0.18),
            marginTop: 2,
            backgroundColor: withAlpha(text, 18),
          }}
        >
          <div
            className="h-full rounded-full"
            style={{ width: `${String(bar)}%`, backgroundColor: alerting ? alertColor : accent }}
          />
        </div>
      )}
    </div>
  );
}

/** The overlay's values in the overlay's own look; also the live preview of its settings. */
export function OverlayPanel({ settings, values }: OverlayPanelProps) {
  const cells = overlayCells(settings.items, values, new Date());
  const { fontSize, horizontal } = settings;
  const style: CSSProperties = {
    padding: settings.padding,
    borderRadius: settings.radius,
    opacity: settings.opacity / 100,
    backgroundColor: withAlpha(settings.background, settings.backgroundOpacity),
    color: settings.text,
    fontSize,
    lineHeight: 1.35,
    fontWeight: settings.bold ? 700 : 500,
    fontVariantNumeric: "tabular-nums",
    textShadow: needsShadow(settings.backgroundOpacity)
      ? "0 0 3px rgba(0, 0, 0, 0.95), 0 1px 2px rgba(0, 0, 0, 0.9)"
      : undefined,
    display: "flex",
    flexDirection: horizontal ? "row" : "column",
    flexWrap: horizontal ? "wrap" : "nowrap",
    rowGap: horizontal ? fontSize * 0.25 : fontSize * 0.2,
    columnGap: horizontal ? fontSize * 1.1 : 0,
    width: "max-content",
    // The window is sized to the panel, so the screen and not the window bounds the row.
    maxWidth: horizontal ? window.screen.width : undefined,
  };
  return (
    <div style={style} data-testid="overlay-panel">
      {cells.length === 0 ? (
        <span>Pelvaro</span>
      ) : (
        cells.map((cell) => <Cell key={cell.id} cell={cell} settings={settings} />)
      )}
    </div>
  );
}
