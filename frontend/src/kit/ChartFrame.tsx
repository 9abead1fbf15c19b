import { useLayoutEffect, useRef, useState, type PointerEvent, type ReactNode } from "react";
import { ChartTooltip } from "./ChartTooltip";
import type { ChartSeries } from "./chartStyle";

/** The drawing area inside the chart's box, in pixels from its top left corner. */
export interface Plot {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const tickStyle = { fill: "var(--c-muted)", fontSize: 12 } as const;
const gridStyle = { stroke: "var(--c-border)", strokeOpacity: 0.45 } as const;
const axisStyle = { stroke: "var(--c-border)" } as const;

/** Horizontal grid lines at the value ticks. */
export function Grid({ plot, ys }: { plot: Plot; ys: readonly number[] }) {
  return (
    <g style={gridStyle}>
      {ys.map((y) => (
        <line key={y} x1={plot.left} x2={plot.right} y1={y} y2={y} />
      ))}
    </g>
  );
}

/** The value axis: its line at the plot's left edge and the labels right-aligned before it. */
export function ValueAxis({ plot, ticks }: { plot: Plot; ticks: readonly [number, string][] }) {
  return (
    <g>
      <line x1={plot.left} x2={plot.left} y1={plot.top} y2={plot.bottom} style={axisStyle} />
      {ticks.map(([y, label]) => (
        <text key={y} x={plot.left - 8} y={y} dy="0.355em" textAnchor="end" style={tickStyle}>
          {label}
        </text>
      ))}
    </g>
  );
}

/** The category or time axis: its line along the plot's bottom and the labels centred below. */
export function BaseAxis({ plot, ticks }: { plot: Plot; ticks: readonly [number, string][] }) {
  return (
    <g>
      <line x1={plot.left} x2={plot.right} y1={plot.bottom} y2={plot.bottom} style={axisStyle} />
      {ticks.map(([x, label]) => (
        <text key={x} x={x} y={plot.bottom + 8} dy="0.71em" textAnchor="middle" style={tickStyle}>
          {label}
        </text>
      ))}
    </g>
  );
}

/** The width of the element, followed as it changes. */
function useWidth() {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    // Measured before the first paint, so the chart never shows up empty for a frame; the width
    // may be fractional, and the drawing takes all of it.
    const measure = () => {
      setWidth(element.getBoundingClientRect().width);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, []);
  return [ref, width] as const;
}

interface ChartFrameProps {
  data: readonly object[];
  height: number;
  series: readonly ChartSeries[];
  unit: string;
  digits: number;
  title: (point: object) => string;
  /** The index of the record under the pointer, or -1 when it is over none. */
  pick: (x: number, y: number, width: number) => number;
  /** The drawing for a width; `hovered` is the index of the record the tooltip shows, or -1. */
  draw: (width: number, hovered: number) => ReactNode;
}

/**
 * A chart's box: it fills its container's width, draws for that width and shows the tooltip of
 * the point under the pointer.
 */
export function ChartFrame(props: ChartFrameProps) {
  const { data, height, series, unit, digits, title, pick, draw } = props;
  const [ref, width] = useWidth();
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const index = pointer && width > 0 ? pick(pointer.x, pointer.y, width) : -1;
  const point = data[index];
  const hover = point ? pointer : null;

  const move = (event: PointerEvent<SVGSVGElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    setPointer({ x: event.clientX - box.left, y: event.clientY - box.top });
  };
  // The tooltip sits beside the pointer, on the side with more room.
  const place = hover && {
    left: hover.x,
    top: hover.y,
    transform: `translate(${hover.x > width / 2 ? "calc(-100% - 10px)" : "10px"}, ${
      hover.y > height / 2 ? "calc(-100% - 10px)" : "10px"
    })`,
  };
  return (
    <div ref={ref} className="relative w-full" style={{ height }}>
      {width > 0 && (
        <svg
          className="absolute inset-0"
          width={width}
          height={height}
          onPointerMove={move}
          onPointerLeave={() => {
            setPointer(null);
          }}
        >
          {draw(width, point ? index : -1)}
        </svg>
      )}
      {point && place && (
        <div className="pointer-events-none absolute z-10 whitespace-nowrap" style={place}>
          <ChartTooltip point={point} series={series} unit={unit} digits={digits} title={title} />
        </div>
      )}
    </div>
  );
}
