import type { ReactNode } from "react";

interface LiveLineProps {
  /** The line's height in pixels, what its content would make it. */
  height: number;
  /** The layout of the content (flex and its alignment). */
  className: string;
  children?: ReactNode;
}

/**
 * One line of values that change with every tick. The content sits out of the flow in a box of
 * the line's size, so that a new text lays out and repaints only itself: text that changes in the
 * flow lays out the grids around it again, and WebKit then repaints every card of the dashboard.
 */
export function LiveLine({ height, className, children }: LiveLineProps) {
  return (
    <div className="relative" style={{ height }}>
      <div className={`absolute inset-0 ${className}`}>{children}</div>
    </div>
  );
}
