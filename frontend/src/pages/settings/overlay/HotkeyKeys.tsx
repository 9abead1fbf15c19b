import { hotkeyParts } from "./hotkeys";

/** A combination drawn as key caps. */
export function HotkeyKeys({ k }: { k: string }) {
  return (
    <span
      className="inline-flex flex-wrap items-center gap-1"
      aria-label={hotkeyParts(k).join(" + ")}
    >
      {hotkeyParts(k).map((part, i) => (
        <kbd
          key={`${String(i)} ${part}`}
          className="rounded-md border border-b-2 border-border bg-background px-1.5 py-0.5 font-mono text-xs"
        >
          {part}
        </kbd>
      ))}
    </span>
  );
}
