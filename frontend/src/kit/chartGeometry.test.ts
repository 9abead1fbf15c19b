import { describe, expect, it } from "vitest";
import {
  barPlaces,
  monotonePath,
  nearestIndex,
  roundedTopBar,
  runs,
  spacedTicks,
  valueAxis,
} from "./chartGeometry";

/** The y values a cubic path passes through, sampled along each piece. */
function sampledYs(path: string): number[] {
  const numbers = (path.match(/-?\d+(\.\d+)?/g) ?? []).map(Number);
  const ys: number[] = [];
  let y0 = numbers[1] ?? 0;
  for (let i = 2; i + 5 < numbers.length + 1; i += 6) {
    const [c1, c2, y1] = [numbers[i + 1] ?? 0, numbers[i + 3] ?? 0, numbers[i + 5] ?? 0];
    for (let t = 0; t <= 1; t += 0.05) {
      const u = 1 - t;
      ys.push(u * u * u * y0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * y1);
    }
    y0 = y1;
  }
  return ys;
}

describe("runs", () => {
  it.each([
    [[1, 2, 3], [[0, 1, 2]]],
    [
      [1, null, 3, 4],
      [[0], [2, 3]],
    ],
    [
      [null, 1, NaN, undefined, 2, Infinity],
      [[1], [4]],
    ],
    [[null, null], []],
    [[], []],
  ])("%j breaks into %j", (values, expected) => {
    expect(runs(values)).toEqual(expected);
  });
});

describe("monotonePath", () => {
  it("passes through every point without overshooting the values between them", () => {
    const points = [0, 100, 100, 20, 0, 0, 60].map((y, i) => ({ x: i * 10, y }));
    const path = monotonePath(points);
    for (const p of points) expect(path).toContain(`${String(p.x)},${String(p.y)}`);
    const ys = sampledYs(path);
    expect(Math.min(...ys)).toBeGreaterThanOrEqual(-1e-9);
    expect(Math.max(...ys)).toBeLessThanOrEqual(100 + 1e-9);
  });

  it("keeps a flat stretch flat", () => {
    const path = monotonePath([0, 50, 50, 50, 10].map((y, i) => ({ x: i * 10, y })));
    // The pieces from x 10 to 30 have both control points on the line y = 50.
    expect(path).toContain("C13.33,50,16.67,50,20,50C23.33,50,26.67,50,30,50");
  });

  it.each([
    [[], ""],
    [[{ x: 1, y: 2 }], "M1,2"],
    [
      [
        { x: 1, y: 2 },
        { x: 3, y: 4 },
      ],
      "M1,2L3,4",
    ],
  ])("draws %j as a plain line", (points, path) => {
    expect(monotonePath(points)).toBe(path);
  });
});

describe("valueAxis", () => {
  it.each([
    [[16.7, 8.2], 0, 20, [0, 5, 10, 15, 20]],
    [[143.2, 61], 0, 150, [0, 50, 100, 150]],
    [[98], 0, 100, [0, 25, 50, 75, 100]],
    // Labels without fraction digits never repeat: the step stays at least 1.
    [[0.4], 0, 1, [0, 1]],
    [[], 0, 1, [0, 1]],
    [[-3, 7], -5, 10, [-5, 0, 5, 10]],
  ])("%j runs from %d to %d with ticks %j", (values, from, to, ticks) => {
    expect(valueAxis(values)).toEqual({ from, to, ticks });
  });
});

describe("spacedTicks", () => {
  const width = (t: number) => `${String(t)} s`.length * 7;
  it.each([
    [0, 60, 600, [0, 20, 40, 60]],
    // Over 200 px, 20 s apart leave too little room between the labels: the step grows.
    [0, 60, 200, [0, 25, 50]],
    [0.5, 3.5, 400, [1, 2, 3]],
    [7, 7, 400, [7]],
  ])("from %d to %d over %d px gives %j", (from, to, pixels, ticks) => {
    expect(spacedTicks(from, to, pixels, width)).toEqual(ticks);
  });

  it("keeps at least 40 px between the labels", () => {
    for (const pixels of [150, 320, 555, 1000]) {
      const ticks = spacedTicks(0, 137, pixels, width);
      const px = (t: number) => (t / 137) * pixels;
      ticks.slice(1).forEach((t, i) => {
        const before = ticks[i] ?? 0;
        expect(px(t) - px(before) - (width(t) + width(before)) / 2).toBeGreaterThanOrEqual(40);
      });
    }
  });
});

describe("nearestIndex", () => {
  it.each([
    [[0, 10, 20], 4, 0],
    [[0, 10, 20], 6, 1],
    [[0, 10, 20], 99, 2],
    [[0, NaN, 20], 9, 0],
    [[], 5, -1],
  ])("in %j the place nearest %d is number %d", (places, x, index) => {
    expect(nearestIndex(places, x)).toBe(index);
  });
});

describe("barPlaces", () => {
  it.each([
    // 28 % of the band free on either side, 2 px between the bars of a group.
    [
      100,
      2,
      [
        { offset: 28, size: 21 },
        { offset: 51, size: 21 },
      ],
    ],
    [100, 1, [{ offset: 28, size: 44 }]],
    // Wide bands: a bar is at most 46 px wide, narrowed about the middle of its place.
    [
      400,
      2,
      [
        { offset: 132.5, size: 46 },
        { offset: 221.5, size: 46 },
      ],
    ],
    // Too narrow for the gaps between bars: they go.
    [
      3,
      2,
      [
        { offset: 0.84, size: 0.66 },
        { offset: 1.5, size: 0.66 },
      ],
    ],
    [100, 0, []],
  ])("a band of %d px with %d bars", (band, bars, places) => {
    const got = barPlaces(band, bars);
    expect(got).toHaveLength(places.length);
    got.forEach((p, i) => {
      expect(p.offset).toBeCloseTo(places[i]?.offset ?? NaN, 6);
      expect(p.size).toBeCloseTo(places[i]?.size ?? NaN, 6);
    });
  });
});

describe("roundedTopBar", () => {
  it.each([
    [0, 10, 20, 50, "M0,60V14A4,4 0 0 1 4,10H16A4,4 0 0 1 20,14V60Z"],
    // A bar lower than the radius rounds by its height only.
    [0, 10, 20, 2, "M0,12V12A2,2 0 0 1 2,10H18A2,2 0 0 1 20,12V12Z"],
    [0, 10, 6, 50, "M0,60V13A3,3 0 0 1 3,10H3A3,3 0 0 1 6,13V60Z"],
    [0, 10, 20, 0, ""],
  ])("at %d,%d of %d × %d", (x, y, w, h, path) => {
    expect(roundedTopBar(x, y, w, h)).toBe(path);
  });
});
