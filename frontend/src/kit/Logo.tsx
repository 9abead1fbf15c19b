interface LogoProps {
  size?: number;
}

/** The product mark: a ring open to the right with an arrow leaving through the opening. */
export function Logo({ size = 24 }: LogoProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="M18.4 7.2A8 8 0 1 0 18.4 16.8" className="stroke-accent" strokeWidth={2.8} />
      <path d="M10 12h11m-3.5-3.5L21 12l-3.5 3.5" className="stroke-text" strokeWidth={2.2} />
    </svg>
  );
}
