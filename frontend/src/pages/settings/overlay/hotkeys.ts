// Key combinations as the program stores them: modifiers in the order Ctrl, Alt, Shift, Super,
// then the key's physical code, joined with "+". Physical codes keep a combination independent
// of the keyboard layout; only the label follows the German one.

export interface HotkeyAction {
  id: string;
  title: string;
  description?: string;
}

export const hotkeyActions: readonly HotkeyAction[] = [
  { id: "overlay", title: "Overlay ein oder aus" },
  {
    id: "overlayPosition",
    title: "Overlay an die nächste Position",
    description: "Wechselt im Uhrzeigersinn durch die sechs Positionen.",
  },
  {
    id: "window",
    title: "Pelvaro zeigen oder verbergen",
    description: "Verborgen läuft es im Infobereich weiter.",
  },
  {
    id: "benchmark",
    title: "Messung starten oder beenden",
    description:
      "Misst das laufende Spiel mit der Standarddauer. Mit RTSS samt FPS, sonst Auslastung und Programme.",
  },
  {
    id: "analysis",
    title: "Systemanalyse starten",
    description: "Misst 30 Sekunden lang, welche Programme den PC belasten.",
  },
  {
    id: "profileOff",
    title: "Aktives Profil zurücksetzen",
    description: "Stellt den Zustand vor dem Profil wieder her.",
  },
];

export const keyNames: Readonly<Record<string, string>> = {
  Ctrl: "Strg",
  Alt: "Alt",
  Shift: "Umschalt",
  Super: "Windows",
  Insert: "Einfg",
  Delete: "Entf",
  Home: "Pos1",
  End: "Ende",
  PageUp: "Bild auf",
  PageDown: "Bild ab",
  ArrowUp: "Pfeil hoch",
  ArrowDown: "Pfeil runter",
  ArrowLeft: "Pfeil links",
  ArrowRight: "Pfeil rechts",
  Space: "Leertaste",
  Pause: "Pause",
  ScrollLock: "Rollen",
  // A German keyboard swaps the two: the key at the code KeyY is labelled Z.
  KeyY: "Z",
  KeyZ: "Y",
};

const namedKeys = new Set([
  "Insert",
  "Delete",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Space",
  "Pause",
  "ScrollLock",
]);

function isFunctionKey(code: string): boolean {
  const match = /^F([1-9]\d?)$/.exec(code);
  return match !== null && Number(match[1]) <= 24;
}

function isAllowedKey(code: string): boolean {
  return (
    /^Key[A-Z]$/.test(code) ||
    /^(Digit|Numpad)\d$/.test(code) ||
    isFunctionKey(code) ||
    namedKeys.has(code)
  );
}

/** What of a key-down event counts here. */
export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export type Captured = { combination: string } | { hint: string };

export const tooManyKeys = "Höchstens drei Tasten zusammen.";

export function hotkeyFromKeyEvent(event: KeyPress): Captured {
  const modifiers: string[] = [];
  if (event.ctrlKey) modifiers.push("Ctrl");
  if (event.altKey) modifiers.push("Alt");
  if (event.shiftKey) modifiers.push("Shift");
  if (event.metaKey) modifiers.push("Super");
  const code = event.code;

  if (/^(Control|Alt|Shift|Meta|OS)/.test(code))
    return { hint: modifiers.length > 2 ? tooManyKeys : "Jetzt noch eine weitere Taste dazu." };
  if (!isAllowedKey(code))
    return {
      hint: "Diese Taste ist nicht möglich. Nimm Buchstaben, Ziffern, F-Tasten oder Pfeile.",
    };
  if (modifiers.length > 2) return { hint: tooManyKeys };
  if (!isFunctionKey(code) && modifiers.every((m) => m === "Shift"))
    return {
      hint: "Dazu gehört Strg, Alt oder die Windows-Taste, sonst könntest du nicht mehr normal tippen.",
    };
  return { combination: [...modifiers, code].join("+") };
}

/** The parts of a combination as the German keyboard names them. */
export function hotkeyParts(combination: string): string[] {
  return combination.split("+").map(
    (part) =>
      keyNames[part] ??
      part
        .replace(/^Key/, "")
        .replace(/^Digit/, "")
        .replace(/^Numpad/, "Num "),
  );
}

export function hotkeyLabel(combination: string): string {
  return hotkeyParts(combination).join(" + ");
}

/** Alt+Ctrl+KeyH and Ctrl+Alt+KeyH are one combination to the program. */
export function sameCombination(a: string, b: string): boolean {
  const parts = (text: string) => text.split("+").sort().join("+");
  return a !== "" && b !== "" && parts(a) === parts(b);
}
