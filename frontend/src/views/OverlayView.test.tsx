// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../api";
import type { EventHandler } from "../ipc/transport";
import type { Overlay, Settings } from "../records";
import { OverlayView } from "./OverlayView";
import { PromptView } from "./PromptView";

const handlers = new Map<string, EventHandler>();
vi.mock("../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    handlers.set(event, handler);
    return () => undefined;
  },
}));
vi.mock("../api", () => ({
  api: {
    settings: vi.fn(),
    overlayData: vi.fn(),
    overlaySize: vi.fn(),
    themes: vi.fn(),
    prompt: vi.fn(),
    answerPrompt: vi.fn(),
  },
}));
const mocked = vi.mocked(api);

const overlay = {
  items: ["fps", "cpu"],
  horizontal: false,
  fontSize: 14,
  padding: 8,
  radius: 8,
  opacity: 100,
  background: "#000000",
  backgroundOpacity: 60,
  text: "#ffffff",
  accent: "#b794ff",
  bold: false,
  labels: true,
  bars: false,
  alerts: true,
} as Overlay;

// jsdom has no layout: the box measures what the test says. Like the observer of a hidden web
// view, this one calls back only when the test resizes the box.
let observed: (() => void) | null = null;
class FakeResizeObserver {
  constructor(callback: () => void) {
    observed = callback;
  }
  observe() {
    return undefined;
  }
  disconnect() {
    observed = null;
  }
}
const measures = (width: number, height: number) => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    width,
    height,
  } as DOMRect);
};

beforeEach(() => {
  handlers.clear();
  vi.resetAllMocks();
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
  measures(120.2, 40.5);
  mocked.settings.mockResolvedValue({
    theme: "dark-violet",
    reduceMotion: false,
    overlay,
  } as Settings);
  mocked.overlayData.mockResolvedValue(null);
  mocked.overlaySize.mockResolvedValue(null);
  mocked.answerPrompt.mockResolvedValue(null);
  mocked.themes.mockResolvedValue([]);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("OverlayView", () => {
  it("draws the panel, reports its size rounded up and follows the data", async () => {
    render(<OverlayView />);
    await screen.findByTestId("overlay-panel");
    expect(document.documentElement.classList.contains("overlay")).toBe(true);
    await waitFor(() => {
      expect(mocked.overlaySize).toHaveBeenCalledWith(121, 41);
    });
    expect(screen.getByTestId("overlay-fps").textContent).toBe("FPS–");
    act(() => {
      handlers.get("overlay-data")?.({ fps: 144, cpu: 95 });
    });
    expect(screen.getByTestId("overlay-fps").textContent).toBe("FPS144");
    // A new look measures again.
    act(() => {
      handlers.get("settings-changed")?.({ overlay: { ...overlay, items: ["cpu"] } });
    });
    expect(screen.queryByTestId("overlay-fps")).toBeNull();
    expect(mocked.overlaySize).toHaveBeenCalledTimes(2);
  });

  it("reports its size before any size observation, and then each real change once", async () => {
    render(<OverlayView />);
    await waitFor(() => {
      expect(mocked.overlaySize).toHaveBeenCalledWith(121, 41);
    });
    // The observer's first call after the window shows measures the same: nothing new to say.
    act(() => {
      observed?.();
    });
    expect(mocked.overlaySize).toHaveBeenCalledTimes(1);
    measures(180, 60);
    act(() => {
      observed?.();
    });
    expect(mocked.overlaySize).toHaveBeenLastCalledWith(180, 60);
    expect(mocked.overlaySize).toHaveBeenCalledTimes(2);
  });

  it("draws nothing and reports no size when its settings cannot be read", async () => {
    mocked.settings.mockRejectedValue("kaputt");
    const { container } = render(<OverlayView />);
    await Promise.resolve();
    expect(container.innerHTML).toBe("");
    expect(mocked.overlaySize).not.toHaveBeenCalled();
  });
});

describe("PromptView", () => {
  it("answers ignore at once when no question is pending", async () => {
    mocked.prompt.mockResolvedValue(null);
    render(<PromptView />);
    await waitFor(() => {
      expect(mocked.answerPrompt).toHaveBeenCalledWith("ignore");
    });
  });

  it.each([
    ["Profil aktivieren", "activate"],
    ["Ignorieren", "ignore"],
    ["Nicht erneut fragen", "never"],
  ])("%s answers %s", async (button, answer) => {
    mocked.prompt.mockResolvedValue({
      type: "ask",
      profileId: "p1",
      profileName: "Gaming",
      game: "Cyberpunk 2077",
      exe: "cyberpunk2077.exe",
    });
    render(<PromptView />);
    expect(await screen.findByText("Profil: Gaming")).toBeDefined();
    expect(screen.getByText("Cyberpunk 2077").tagName).toBe("STRONG");
    screen.getByRole("button", { name: button }).click();
    expect(mocked.answerPrompt).toHaveBeenCalledWith(answer);
  });
});
