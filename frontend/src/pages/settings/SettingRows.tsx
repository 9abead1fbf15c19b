import type { ReactNode } from "react";
import { useStore } from "../../app/storeContext";
import { NumberInput, SettingRow, Switch } from "../../kit";

/** The switch settings the page binds. */
export type SwitchKey =
  | "closeToTray"
  | "minimizeToTray"
  | "gameDetection"
  | "notifyGame"
  | "notifyRestore"
  | "notifyUpdate"
  | "notifyErrors"
  | "startMinimized"
  | "reduceMotion"
  | "updateAutoCheck"
  | "updateChannelsUnlocked";

/** The number settings the page binds. */
export type NumberKey =
  | "monitorIntervalMs"
  | "closeTimeoutSeconds"
  | "benchmarkSeconds"
  | "benchmarkDelaySeconds"
  | "logRetentionDays"
  | "updateIntervalHours";

interface SwitchRowProps {
  k: SwitchKey;
  title: string;
  text?: ReactNode;
}

export function SettingSwitchRow({ k, title, text }: SwitchRowProps) {
  const { settings, patch } = useStore();
  return (
    <SettingRow title={title} text={text}>
      <Switch label={title} on={settings[k] === true} onChange={(on) => void patch({ [k]: on })} />
    </SettingRow>
  );
}

interface NumberRowProps {
  k: NumberKey;
  title: string;
  text?: ReactNode;
  unit: string;
  min: number;
  max: number;
  /** Stored value = shown value × factor (seconds shown, milliseconds stored). */
  factor?: number;
}

export function SettingNumberRow({ k, title, text, unit, min, max, factor = 1 }: NumberRowProps) {
  const { settings, patch } = useStore();
  const stored = settings[k];
  const shown = typeof stored === "number" ? stored / factor : Number.NaN;
  return (
    <SettingRow title={title} text={text}>
      <NumberInput
        label={title}
        unit={unit}
        min={min}
        max={max}
        value={shown}
        onCommit={(value) => void patch({ [k]: value * factor })}
      />
    </SettingRow>
  );
}
