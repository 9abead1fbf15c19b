import type { ThemeColors } from "../../kit";

/** A miniature of the window in a theme's colours. */
export function ThemePreview({ c }: { c: ThemeColors }) {
  return (
    <div
      aria-hidden="true"
      className="flex h-20 overflow-hidden rounded-lg"
      style={{ background: c.background }}
    >
      <div className="flex w-1/4 flex-col gap-1.5 p-2" style={{ background: c.sidebar }}>
        <span className="h-1.5 w-full rounded-full" style={{ background: c.accent }} />
        <span className="h-1.5 w-3/4 rounded-full" style={{ background: c.muted }} />
        <span className="h-1.5 w-3/4 rounded-full" style={{ background: c.muted }} />
      </div>
      <div className="flex-1 p-2">
        <div
          className="flex h-full flex-col gap-1.5 rounded-md border p-2"
          style={{ background: c.card, borderColor: c.border }}
        >
          <span className="h-1.5 w-2/3 rounded-full" style={{ background: c.text }} />
          <span className="h-1.5 w-1/2 rounded-full" style={{ background: c.muted }} />
          <span className="mt-auto h-3 w-8 rounded" style={{ background: c.button }} />
        </div>
      </div>
    </div>
  );
}
