// @vitest-environment jsdom
import { createElement, type ComponentProps } from "react";
import { act, cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore } from "../../app/testing";
import type { EventHandler } from "../../ipc/transport";
import type { BenchStatus, Settings } from "../../records";
import { profile } from "../profiles/testProfiles";
import { BenchmarksView } from "./BenchmarksView";
import { benchmark } from "./testBenchmarks";

const seen = vi.hoisted(() => ({ renders: [] as string[] }));

vi.mock("../../api", () => ({
  api: { benchmarks: vi.fn(), benchStatus: vi.fn(), tools: vi.fn(), processes: vi.fn() },
}));
const listeners = new Map<string, EventHandler>();
vi.mock("../../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    listeners.set(event, handler);
    return () => {
      listeners.delete(event);
    };
  },
}));

// The page draws its frame through Page and each card through Card: their renders count the
// page's and the cards' renders.
vi.mock("../../kit/Page", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../kit/Page")>();
  return {
    Page: (props: ComponentProps<typeof real.Page>) => {
      seen.renders.push("page");
      return createElement(real.Page, props);
    },
  };
});
vi.mock("../../kit/Card", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../kit/Card")>();
  return {
    Card: (props: ComponentProps<typeof real.Card>) => {
      seen.renders.push(typeof props.title === "string" ? props.title : "");
      return createElement(real.Card, props);
    },
  };
});

beforeEach(() => {
  vi.resetAllMocks();
  listeners.clear();
  vi.mocked(api).benchmarks.mockResolvedValue([benchmark("r1")]);
  vi.mocked(api).benchStatus.mockResolvedValue(null);
  vi.mocked(api).tools.mockResolvedValue([]);
  vi.mocked(api).processes.mockResolvedValue([]);
});
afterEach(cleanup);

function status(elapsed: number, frames: number): BenchStatus {
  return {
    phase: "recording",
    game: "Shooter",
    source: "rtss",
    elapsed,
    total: 3600,
    fps: 144,
    frames,
  };
}

describe("the benchmarks page while a run records", () => {
  it("shows each status in the live card and re-renders nothing else", async () => {
    const { container } = renderWithStore(
      <BenchmarksView go={vi.fn()} />,
      fakeStore({
        profiles: [profile({ games: [{ name: "Shooter", exe: "shooter.exe" }] })],
        settings: {
          overlay: { enabled: false, onlyInGame: true, fontSize: 14 },
        } as unknown as Settings,
      }),
    );
    await screen.findAllByTestId("bench-row");
    act(() => {
      listeners.get("bench-status")?.(status(12.25, 1764));
    });
    await screen.findByText("144 FPS, 1.764 Frames");
    seen.renders.length = 0;
    const changes = new MutationObserver(() => undefined);
    changes.observe(container, { subtree: true, childList: true, characterData: true });

    act(() => {
      listeners.get("bench-status")?.(status(13.5, 1944));
    });
    expect(screen.getByText("13 von 3.600 s")).toBeTruthy();
    expect(screen.getByText("144 FPS, 1.944 Frames")).toBeTruthy();
    expect(seen.renders).toEqual(["Shooter wird gemessen"]);
    const live = screen.getByTestId("bench-live");
    expect(changes.takeRecords().filter((change) => !live.contains(change.target))).toEqual([]);

    // At the end the page shows the start cards again.
    act(() => {
      listeners.get("bench-error")?.("Die Messung wurde verworfen.");
    });
    await waitFor(() => {
      expect(screen.getByRole("heading", { name: "Neue Messung" })).toBeTruthy();
    });
    expect(seen.renders).toContain("page");
  });
});
