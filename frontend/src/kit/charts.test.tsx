// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FpsBarChart } from "./FpsBarChart";
import { LoadChart, loadPlot, loadShapes } from "./LoadChart";
import { TimeChart, timeLayout } from "./TimeChart";
import { formatTime } from "./format";

// jsdom lays nothing out: every chart box is 600 px wide here, at the page's top left corner.
beforeAll(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(
    new DOMRect(0, 0, 600, 0),
  );
});
afterEach(cleanup);
afterAll(() => {
  vi.restoreAllMocks();
});

const load = [
  { key: "cpu", name: "CPU", color: "var(--c-series1)" },
  { key: "gpu", name: "GPU", color: "var(--c-series2)" },
];

function svgOf(container: HTMLElement): SVGSVGElement {
  const svg = container.querySelector("svg");
  if (!svg) throw new Error("no chart drawn");
  return svg;
}

function texts(container: HTMLElement): string[] {
  return [...container.querySelectorAll("svg text")].map((t) => t.textContent);
}

describe("LoadChart", () => {
  const t0 = Date.UTC(2026, 11, 20, 12, 8, 0);
  const data = [0, 1, 2, 3, 4].map((i) => ({
    t: t0 + i * 2000,
    cpu: [10, 40, null, 70, 90][i] ?? null,
    gpu: [null, 55, 60, null, null][i] ?? null,
  }));

  it("fills its box with the value axis 0, 50, 100 and the series in their colours", () => {
    const { container } = render(<LoadChart data={data} series={load} />);
    const svg = svgOf(container);
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["600", "150"]);
    expect(texts(container)).toEqual(["0", "50", "100"]);
    const fills = [...container.querySelectorAll("g[style]")].map((g) =>
      (g as SVGGElement).style.getPropertyValue("stroke"),
    );
    expect(fills).toEqual(expect.arrayContaining(["var(--c-series1)", "var(--c-series2)"]));
  });

  it("breaks a curve where a value is missing and shows a lone value as a dot", () => {
    const [cpu, gpu] = loadShapes(data, load, loadPlot(600, 150));
    // cpu: 10, 40 | gap | 70, 90; gpu: gap | 55, 60 | gap.
    expect(cpu?.curves).toHaveLength(2);
    expect(cpu?.dots).toEqual([]);
    expect(gpu?.curves).toHaveLength(1);
    const lone = loadShapes([{ t: 0, cpu: 50 }, { t: 1 }], load, loadPlot(600, 150))[0];
    expect(lone?.curves).toEqual([]);
    expect(lone?.dots).toEqual([{ x: 42, y: 75 }]);
    // The area of a stretch is closed along the base line of 0 %.
    expect(cpu?.curves[0]?.area).toMatch(/L[\d.]+,144L42,144Z$/);
  });

  it("shows the tooltip of the point under the pointer and hides it when the pointer leaves", () => {
    const { container } = render(<LoadChart data={data} series={load} />);
    const svg = svgOf(container);
    // The plot runs from 42 to 594 px: the second point sits at 180 px.
    fireEvent.pointerMove(svg, { clientX: 175, clientY: 60 });
    expect(screen.getByText(formatTime(t0 + 2000))).toBeDefined();
    expect(screen.getByText("40 %")).toBeDefined();
    expect(screen.getByText("55 %")).toBeDefined();
    fireEvent.pointerMove(svg, { clientX: 590, clientY: 60 });
    expect(screen.getByText("90 %")).toBeDefined();
    expect(screen.queryByText("GPU")).toBeNull();
    fireEvent.pointerLeave(svg);
    expect(screen.queryByText("90 %")).toBeNull();
  });
});

describe("TimeChart", () => {
  const series = [
    { key: "avg", name: "Ø Frametime", color: "var(--c-series1)" },
    { key: "max", name: "Längster Frame", color: "var(--c-series2)" },
  ];
  const data = [
    { t: 0, avg: 6.9, max: 12.25 },
    { t: 1.5, avg: null, max: 16.7 },
    { t: 3, avg: 7.2, max: 9 },
    { t: 4.5, avg: 8.4, max: 14 },
  ];

  it("labels the seconds and the values and joins a line across a missing value", () => {
    const layout = timeLayout(data, series, 600, 230);
    expect(layout.timeTicks.map(([, label]) => label)).toEqual(["0 s", "2 s", "4 s"]);
    expect(layout.timeTicks[0]?.[0]).toBe(52);
    expect(layout.valueTicks.map(([, label]) => label)).toEqual(["0", "5", "10", "15", "20"]);
    // From the first to the last time: the last point sits at the right end of the plot.
    expect(layout.places).toEqual([52, 52 + 536 / 3, 52 + (2 * 536) / 3, 588]);
    const avg = layout.lines[0]?.path ?? "";
    expect(avg.match(/[ML]/g)).toEqual(["M", "L", "L"]);
  });

  it("shows the tooltip with the time and the values in the unit", () => {
    const { container } = render(<TimeChart data={data} series={series} unit="ms" />);
    fireEvent.pointerMove(svgOf(container), { clientX: 52 + 536 / 3 + 5, clientY: 100 });
    expect(screen.getByText("1,5 s")).toBeDefined();
    expect(screen.getByText("16,7 ms")).toBeDefined();
    expect(screen.queryByText("Ø Frametime")).toBeNull();
  });
});

describe("FpsBarChart", () => {
  const series = [
    { key: "a", name: "Lauf A", color: "var(--c-series1)" },
    { key: "b", name: "Lauf B", color: "var(--c-series2)" },
  ];
  const data = [
    { name: "Ø FPS", a: 143.25, b: 128 },
    { name: "1 % Low", a: 90, b: null },
  ];

  it("draws grouped bars with the group names and the hover colour behind the group", () => {
    const { container } = render(<FpsBarChart data={data} series={series} />);
    expect(container.querySelectorAll("path")).toHaveLength(3);
    expect(texts(container)).toEqual(expect.arrayContaining(["Ø FPS", "1 % Low", "0", "150"]));
    const svg = svgOf(container);
    // Groups of 273 px from 48 px on: the second starts at 321 px.
    fireEvent.pointerMove(svg, { clientX: 330, clientY: 100 });
    const cursor = container.querySelector("rect");
    expect(cursor?.getAttribute("x")).toBe("321");
    expect(cursor?.style.fill).toBe("var(--c-hover)");
    expect(screen.getByText("1 % Low", { selector: "div" })).toBeDefined();
    expect(screen.getByText("90,0 FPS")).toBeDefined();
    expect(screen.queryByText("Lauf B")).toBeNull();
  });
});
