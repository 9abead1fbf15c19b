// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../../api";
import { fakeStore, renderWithStore } from "../../../app/testing";
import type { EventHandler } from "../../../ipc/transport";
import type { Settings } from "../../../records";
import { HotkeySettings } from "./HotkeySettings";
import { monitorOptions, moveItem } from "./overlayConfig";
import { OverlayColorRow } from "./OverlayColorRow";

const handlers = new Map<string, EventHandler>();
vi.mock("../../../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    handlers.set(event, handler);
    return () => undefined;
  },
}));
vi.mock("../../../api", () => ({
  api: { hotkeyErrors: vi.fn(), pauseHotkeys: vi.fn() },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  handlers.clear();
  vi.resetAllMocks();
  mocked.hotkeyErrors.mockResolvedValue({});
  mocked.pauseHotkeys.mockResolvedValue(null);
});
afterEach(cleanup);

const defaults = { overlay: "Ctrl+Alt+KeyH", window: "Ctrl+Alt+KeyP", benchmark: "Ctrl+Alt+KeyB" };

function openHotkeys(hotkeys: Record<string, string> = defaults) {
  const store = fakeStore({
    settings: { theme: "dark-violet", reduceMotion: false, hotkeys } as unknown as Settings,
  });
  renderWithStore(<HotkeySettings />, store);
  return store;
}

function row(title: string): HTMLElement {
  const found = screen.getByText(title).closest("div.flex.items-center");
  if (!(found instanceof HTMLElement)) throw new Error(`no row ${title}`);
  return found;
}

const pauses = () => mocked.pauseHotkeys.mock.calls.map(([pause]) => pause);
const key = (init: KeyboardEventInit, type = "keydown") => {
  fireEvent(window, new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init }));
};

describe("capturing a hotkey", () => {
  async function startCapture(title: string) {
    fireEvent.click(within(row(title)).getByRole("button", { name: "Ändern" }));
    await screen.findByText("Tasten drücken, Esc bricht ab");
    expect(pauses()).toEqual([true]);
  }

  it("stores a combination, shows it by the German key names and resumes the hotkeys", async () => {
    const store = openHotkeys();
    await startCapture("Systemanalyse starten");
    key({ code: "ControlLeft", key: "Control", ctrlKey: true });
    screen.getByText("Jetzt noch eine weitere Taste dazu.");
    key({ code: "KeyY", key: "z", ctrlKey: true, altKey: true });
    await waitFor(() => {
      expect(store.patch).toHaveBeenCalledWith({
        hotkeys: { ...defaults, analysis: "Ctrl+Alt+KeyY" },
      });
    });
    expect(pauses()).toEqual([true, false]);
    await waitFor(() => {
      expect(store.shown).toEqual([["Strg + Alt + Z gespeichert.", "ok"]]);
    });
  });

  it.each([
    [
      "Escape",
      () => {
        key({ code: "Escape", key: "Escape" });
      },
    ],
    [
      "losing the focus",
      () => {
        fireEvent(window, new Event("blur"));
      },
    ],
    [
      "its own button",
      () => {
        fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
      },
    ],
  ])("stops without a change on %s and resumes the hotkeys", async (_name, stop) => {
    const store = openHotkeys();
    await startCapture("Overlay ein oder aus");
    act(stop);
    await waitFor(() => {
      expect(pauses()).toEqual([true, false]);
    });
    expect(screen.queryByText("Tasten drücken, Esc bricht ab")).toBeNull();
    expect(store.patch).not.toHaveBeenCalled();
  });

  it("keeps capturing on a combination another action holds, also in other order", async () => {
    const store = openHotkeys({ ...defaults, window: "Alt+Ctrl+KeyP" });
    await startCapture("Overlay ein oder aus");
    key({ code: "KeyP", key: "p", ctrlKey: true, altKey: true });
    screen.getByText("Schon vergeben für „Pelvaro zeigen oder verbergen“.");
    key({ code: "KeyA", key: "a", shiftKey: true });
    screen.getByText(/^Dazu gehört Strg, Alt oder die Windows-Taste/);
    // Key-ups and auto-repeats count for nothing.
    key({ code: "KeyJ", key: "j", ctrlKey: true, altKey: true, repeat: true });
    key({ code: "KeyJ", key: "j", ctrlKey: true, altKey: true }, "keyup");
    expect(store.patch).not.toHaveBeenCalled();
    expect(pauses()).toEqual([true]);
  });

  it("withholds every key from the page while capturing", async () => {
    openHotkeys();
    await startCapture("Overlay ein oder aus");
    const event = new KeyboardEvent("keydown", { code: "Tab", key: "Tab", cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it("resumes the hotkeys when the section goes away mid-capture", async () => {
    const store = openHotkeys();
    await startCapture("Overlay ein oder aus");
    cleanup();
    expect(pauses()).toEqual([true, false]);
    expect(store.patch).not.toHaveBeenCalled();
  });
});

describe("refused combinations", () => {
  it("shows the program's refusal until the combination is gone, reloaded on hotkeys-applied", async () => {
    mocked.hotkeyErrors.mockResolvedValueOnce({});
    mocked.hotkeyErrors.mockResolvedValueOnce({
      window: "Von einem anderen Programm oder Windows belegt",
    });
    openHotkeys();
    await waitFor(() => {
      expect(mocked.hotkeyErrors).toHaveBeenCalledTimes(1);
    });
    act(() => {
      handlers.get("hotkeys-applied")?.(null);
    });
    await screen.findByText(
      "Von einem anderen Programm oder Windows belegt. Wähle eine andere Kombination.",
    );
  });
});

describe("overlay settings rules", () => {
  it("offers a stored display that is not connected any more", () => {
    const two = ["Bildschirm 1 (1920 × 1080)", "Bildschirm 2 (2560 × 1440)"];
    expect(monitorOptions(two, 3)).toEqual([
      [0, "Hauptbildschirm"],
      [1, two[0]],
      [2, two[1]],
      [3, "Bildschirm 3 (nicht angeschlossen)"],
    ]);
    expect(monitorOptions(two, 2)).toHaveLength(3);
    // Until the list is there nothing counts as missing.
    expect(monitorOptions(undefined, 3)).toEqual([[0, "Hauptbildschirm"]]);
  });

  it("moves a value by one place and not beyond the ends", () => {
    expect(moveItem(["fps", "cpu", "gpu"], "gpu", -1)).toEqual(["fps", "gpu", "cpu"]);
    expect(moveItem(["fps", "cpu"], "fps", -1)).toEqual(["fps", "cpu"]);
    expect(moveItem(["fps", "cpu"], "cpu", 1)).toEqual(["fps", "cpu"]);
  });

  it("commits a valid colour once, and puts an invalid text back without saving", () => {
    const onChange = vi.fn();
    renderWithStore(<OverlayColorRow title="Hintergrund" value="#1a1033" onChange={onChange} />);
    const field = screen.getByRole("textbox", { name: "Hintergrund als HEX" });
    fireEvent.change(field, { target: { value: "#12" } });
    fireEvent.blur(field);
    expect((field as HTMLInputElement).value).toBe("#1a1033");
    fireEvent.change(field, { target: { value: "#123456" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(onChange.mock.calls).toEqual([["#123456"]]);
  });
});
