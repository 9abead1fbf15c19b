import { describe, expect, it } from "vitest";
import { hotkeyFromKeyEvent, hotkeyLabel, sameCombination, type KeyPress } from "./hotkeys";

const noMods = { ctrlKey: false, altKey: false, shiftKey: false, metaKey: false };
function press(code: string, mods: Partial<KeyPress> = {}): KeyPress {
  return { ...noMods, code, ...mods };
}

const ctrl = { ctrlKey: true };
const ctrlAlt = { ctrlKey: true, altKey: true };
const typingHint =
  "Dazu gehört Strg, Alt oder die Windows-Taste, sonst könntest du nicht mehr normal tippen.";
const notPossible =
  "Diese Taste ist nicht möglich. Nimm Buchstaben, Ziffern, F-Tasten oder Pfeile.";

describe("hotkeyFromKeyEvent", () => {
  it.each<[string, KeyPress, object]>([
    ["Ctrl+Alt+P", press("KeyP", ctrlAlt), { combination: "Ctrl+Alt+KeyP" }],
    ["F8 alone", press("F8"), { combination: "F8" }],
    ["Shift+F5", press("F5", { shiftKey: true }), { combination: "Shift+F5" }],
    ["F24 alone", press("F24"), { combination: "F24" }],
    ["Super+ArrowLeft", press("ArrowLeft", { metaKey: true }), { combination: "Super+ArrowLeft" }],
    [
      "modifiers in the stored order",
      press("Numpad7", { metaKey: true, shiftKey: true }),
      { combination: "Shift+Super+Numpad7" },
    ],
    ["Shift+A", press("KeyA", { shiftKey: true }), { hint: typingHint }],
    ["A alone", press("KeyA"), { hint: typingHint }],
    [
      "Ctrl+Alt+Shift+A",
      press("KeyA", { ...ctrlAlt, shiftKey: true }),
      { hint: "Höchstens drei Tasten zusammen." },
    ],
    ["Ctrl+Tab", press("Tab", ctrl), { hint: notPossible }],
    ["F25 does not exist", press("F25", ctrl), { hint: notPossible }],
    ["Ctrl alone", press("ControlLeft", ctrl), { hint: "Jetzt noch eine weitere Taste dazu." }],
    [
      "Ctrl+Alt, then the right Alt",
      press("AltRight", ctrlAlt),
      { hint: "Jetzt noch eine weitere Taste dazu." },
    ],
    [
      "three modifiers held",
      press("ShiftLeft", { ...ctrlAlt, shiftKey: true }),
      { hint: "Höchstens drei Tasten zusammen." },
    ],
    [
      "the Windows key",
      press("MetaLeft", { metaKey: true }),
      { hint: "Jetzt noch eine weitere Taste dazu." },
    ],
    ["an old OS code", press("OSLeft"), { hint: "Jetzt noch eine weitere Taste dazu." }],
  ])("%s", (_name, event, expected) => {
    expect(hotkeyFromKeyEvent(event)).toEqual(expected);
  });
});

describe("hotkeyLabel", () => {
  it.each([
    ["Ctrl+Alt+KeyH", "Strg + Alt + H"],
    ["Ctrl+Alt+KeyY", "Strg + Alt + Z"],
    ["Ctrl+KeyZ", "Strg + Y"],
    ["Shift+Super+Digit4", "Umschalt + Windows + 4"],
    ["Alt+Numpad7", "Alt + Num 7"],
    ["Ctrl+PageDown", "Strg + Bild ab"],
    ["F8", "F8"],
  ])("%s reads %s", (combination, label) => {
    expect(hotkeyLabel(combination)).toBe(label);
  });
});

describe("sameCombination", () => {
  it("ignores the order of the modifiers but not the key", () => {
    expect(sameCombination("Alt+Ctrl+KeyH", "Ctrl+Alt+KeyH")).toBe(true);
    expect(sameCombination("Ctrl+Alt+KeyH", "Ctrl+Alt+KeyJ")).toBe(false);
    expect(sameCombination("", "")).toBe(false);
  });
});
