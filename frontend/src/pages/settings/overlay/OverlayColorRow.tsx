import { useState } from "react";
import { isHexColor, SettingRow } from "../../../kit";

interface OverlayColorRowProps {
  title: string;
  value: string;
  onChange: (color: string) => void;
}

/** One colour with picker and HEX field; both edit one text that counts once it is left. */
export function OverlayColorRow({ title, value, onChange }: OverlayColorRowProps) {
  const [text, setText] = useState(value);
  // Only an edit is committed, so Enter followed by leaving the field reports once, even before
  // the new stored value has come back.
  const [edited, setEdited] = useState(false);
  const [shown, setShown] = useState(value);
  // A new stored value replaces whatever was typed.
  if (shown !== value) {
    setShown(value);
    setText(value);
    setEdited(false);
  }

  const edit = (next: string) => {
    setText(next);
    setEdited(true);
  };
  const commit = () => {
    if (!edited) return;
    setEdited(false);
    if (!isHexColor(text)) setText(value);
    else if (text !== value) onChange(text);
  };

  return (
    <SettingRow title={title}>
      <input
        type="color"
        aria-label={`${title} wählen`}
        className="h-8 w-10 cursor-pointer rounded border border-border bg-transparent p-0.5"
        value={isHexColor(text) ? text.toLowerCase() : value.toLowerCase()}
        onChange={(event) => {
          edit(event.target.value);
        }}
        onBlur={commit}
      />
      <input
        type="text"
        aria-label={`${title} als HEX`}
        className="w-24 font-mono"
        maxLength={7}
        spellCheck={false}
        value={text}
        onChange={(event) => {
          edit(event.target.value);
        }}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit();
        }}
      />
    </SettingRow>
  );
}
