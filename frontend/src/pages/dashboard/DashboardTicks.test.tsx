// @vitest-environment jsdom
import { createElement, type ComponentProps } from "react";
import { act, cleanup, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore } from "../../app/testing";
import type { Snapshot } from "../../records";
import { DashboardView } from "./DashboardView";
import { snapshot } from "./testSnapshot";

const seen = vi.hoisted(() => ({ cards: [] as string[], charts: [] as unknown[] }));

vi.mock("../../api", () => ({ api: { tools: vi.fn() } }));

// Every card draws its frame through Card, so its renders count the cards' renders.
vi.mock("../../kit/Card", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../kit/Card")>();
  return {
    Card: (props: ComponentProps<typeof real.Card>) => {
      seen.cards.push(typeof props.title === "string" ? props.title : "");
      return createElement(real.Card, props);
    },
  };
});

// The chart library measures its container, which jsdom cannot.
vi.mock("../../kit/LoadChart", () => ({
  LoadChart: ({ data }: { data: unknown }) => {
    seen.charts.push(data);
    return null;
  },
}));

const GiB = 2 ** 30;

beforeEach(() => {
  vi.resetAllMocks();
  vi.mocked(api).tools.mockResolvedValue([]);
});
afterEach(cleanup);

async function dashboard(first: Snapshot) {
  const { store, container } = renderWithStore(
    <DashboardView go={vi.fn()} activate={vi.fn()} showReport={vi.fn()} />,
    fakeStore({ snapshot: first }),
  );
  await screen.findByText("Windows 11 Pro 23H2, eingeschaltet seit 1 T 1 Std.");
  // The analysis programs' list has arrived; from here only ticks change the page.
  await act(() => Promise.resolve());
  seen.cards.length = 0;
  seen.charts.length = 0;
  const changes = new MutationObserver(() => undefined);
  changes.observe(container, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
  });
  const tick = (next: Snapshot) => {
    act(() => {
      store.live.push(next);
    });
    return changes.takeRecords();
  };
  return { tick };
}

function cardOf(node: Node): string {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest("section")?.querySelector("h2")?.textContent ?? "";
}

describe("the dashboard on a tick", () => {
  it("changes nothing on the page and redraws no card when the shown values stay the same", async () => {
    const first = snapshot();
    const { tick } = await dashboard(first);
    // A new reading two seconds later: the same texts, a few kilobytes of memory less in use.
    const next = {
      ...structuredClone(first),
      at: first.at + 2000,
      uptime: first.uptime + 2,
      memoryUsed: first.memoryUsed - 4096,
    };
    expect(tick(next)).toEqual([]);
    expect(seen.cards).toEqual([]);
    // The chart alone gets its new point.
    expect(seen.charts).toHaveLength(1);
  });

  it("shows the new values and redraws only what shows them", async () => {
    const first = snapshot({
      top: [{ app: "Steam", cpu: 2.5, memory: GiB }],
    });
    const { tick } = await dashboard(first);
    const next = structuredClone(first);
    next.cpu.usage = 57.4;
    next.top = [{ app: "Steam", cpu: 4.25, memory: GiB }];
    const changed = new Set(tick(next).map((record) => cardOf(record.target)));
    expect([...changed].sort()).toEqual(["CPU und GPU", "Hintergrundprozesse", "Systemstatus"]);
    // The tiles, the processor's column and the list redraw; no card around them.
    expect(seen.cards).toEqual([]);

    const status = screen.getByRole("heading", { name: "Systemstatus" }).closest("section");
    expect(status && within(status).getByText("57")).toBeDefined();
    expect(screen.getByRole("meter", { name: "CPU-Last" }).getAttribute("aria-valuenow")).toBe(
      "57",
    );
    expect(screen.getByTestId("top-program").textContent).toBe("Steam4,3 %1,0 GB");
  });
});
