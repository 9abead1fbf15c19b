// The tile's drawing tells the three programs apart at a glance.
const drawings: Record<string, string[]> = {
  afterburner: [
    "M12 3c1 3 4 4.5 4 8a4 4 0 0 1-8 0c0-2 1-3 2-4 0 1.5.8 2.5 2 2.5 0-2.5-1-4.5 0-6.5Z",
    "M5 20h14",
  ],
  capframex: ["M4 16l3-4 2.5 2.5L13 8l2.5 3.5L20 5", "M4 20h16"],
  hwinfo: ["M8 8h8v8H8z", "M10 4v4M14 4v4M10 16v4M14 16v4M4 10h4M4 14h4M16 10h4M16 14h4"],
};

export function ToolIcon({ id }: { id: string }) {
  return (
    <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-primary/18 text-accent">
      <svg
        viewBox="0 0 24 24"
        width={24}
        height={24}
        fill="none"
        stroke="currentColor"
        strokeWidth={1.8}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
      >
        {(drawings[id] ?? []).map((d) => (
          <path key={d} d={d} />
        ))}
      </svg>
    </span>
  );
}
