import { useState } from "react";
import { committedNumber } from "./numberText";

interface NumberInputProps {
  value: number;
  min: number;
  max: number;
  unit?: string;
  onCommit: (value: number) => void;
  label: string;
  disabled?: boolean;
}

// A value not known yet (NaN) shows an empty field rather than "NaN".
function valueText(value: number): string {
  return Number.isFinite(value) ? String(value) : "";
}

export function NumberInput({
  value,
  min,
  max,
  unit,
  onCommit,
  label,
  disabled = false,
}: NumberInputProps) {
  const [text, setText] = useState(valueText(value));
  // Only typed text is committed, so Enter followed by leaving the field reports once, even
  // before the owner's new value has come back.
  const [typed, setTyped] = useState(false);
  const [shown, setShown] = useState(value);
  // A new value from outside replaces whatever was typed.
  if (!Object.is(shown, value)) {
    setShown(value);
    setText(valueText(value));
    setTyped(false);
  }

  const commit = () => {
    if (!typed) return;
    setTyped(false);
    const next = committedNumber(text, value, min, max);
    setText(valueText(next));
    if (!Object.is(next, value)) onCommit(next);
  };

  return (
    <span className="inline-flex items-center gap-2">
      <input
        type="text"
        inputMode="numeric"
        className="w-24 text-right tabular-nums"
        aria-label={label}
        value={text}
        disabled={disabled}
        onChange={(event) => {
          setText(event.target.value);
          setTyped(true);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
      />
      {unit !== undefined && <span className="text-muted">{unit}</span>}
    </span>
  );
}
