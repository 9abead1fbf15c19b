// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../../api";
import { fakeStore, renderWithStore } from "../../../app/testing";
import type { Overlay, Settings } from "../../../records";
import { OverlaySettings } from "./OverlaySettings";
import { overlayLookDefaults } from "./overlayConfig";

vi.mock("../../../api", () => ({ api: { monitors: vi.fn() } }));

const mocked = vi.mocked(api);

const overlay: Overlay = {
  enabled: true,
  onlyInGame: false,
  items: ["fps", "cpu"],
  horizontal: true,
  anchor: "br",
  offsetX: 16,
  offsetY: 24,
  monitor: 3,
  fontSize: 20,
  bold: true,
  labels: false,
  bars: true,
  alerts: false,
  radius: 4,
  padding: 2,
  backgroundOpacity: 30,
  opacity: 50,
  background: "#000000",
  text: "#ffffff",
  accent: "#ff0000",
  intervalMs: 5000,
};

beforeEach(() => {
  vi.resetAllMocks();
  mocked.monitors.mockResolvedValue(["Bildschirm 1 (1920 × 1080)", "Bildschirm 2 (2560 × 1440)"]);
});
afterEach(cleanup);

function open(part: Partial<Overlay> = {}, theme = "dark-violet") {
  const store = fakeStore({
    settings: {
      theme,
      overlay: { ...overlay, ...part },
      hotkeys: {},
    } as unknown as Settings,
  });
  renderWithStore(<OverlaySettings />, store);
  return store;
}

describe("OverlaySettings", () => {
  it("puts back only the look with Standard", () => {
    const store = open();
    fireEvent.click(screen.getByRole("button", { name: "Standard" }));
    expect(store.patch).toHaveBeenCalledWith({ overlay: { ...overlay, ...overlayLookDefaults } });
  });

  it("takes the three colours of the chosen design", () => {
    const store = open({}, "light-violet");
    fireEvent.click(screen.getByRole("button", { name: "Farben vom Design" }));
    expect(store.patch).toHaveBeenCalledWith({
      overlay: { ...overlay, background: "#ece5fb", text: "#22143f", accent: "#7a3ff0" },
    });
  });

  it("keeps the last value and moves values within the list", () => {
    const store = open({ items: ["cpu"] });
    expect(screen.getByRole("checkbox", { name: "CPU-Last" }).hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "FPS (braucht RTSS)" }));
    expect(store.patch).toHaveBeenLastCalledWith({
      overlay: { ...overlay, items: ["cpu", "fps"] },
    });
    cleanup();
    const two = open();
    fireEvent.click(screen.getByRole("button", { name: "CPU-Last nach oben" }));
    expect(two.patch).toHaveBeenLastCalledWith({ overlay: { ...overlay, items: ["cpu", "fps"] } });
    expect(
      screen.getByRole("button", { name: "FPS (braucht RTSS) nach oben" }).hasAttribute("disabled"),
    ).toBe(true);
  });

  it("offers a display that is no longer connected and tells the hotkey when there is none", async () => {
    open();
    await waitFor(() => {
      expect(screen.getAllByRole("option").map((o) => o.textContent)).toContain(
        "Bildschirm 3 (nicht angeschlossen)",
      );
    });
    screen.getByText("Unter „Tastenkürzel“ kannst du dafür eine Kombination festlegen.");
  });
});
