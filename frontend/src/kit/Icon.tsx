import { iconPaths, isIconName } from "./icons";

interface IconProps {
  /** One of the icon names; anything else draws the info icon (profiles may carry old names). */
  name: string;
  size?: number;
}

export function Icon({ name, size = 18 }: IconProps) {
  const paths = iconPaths[isIconName(name) ? name : "info"];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className="shrink-0"
      data-icon={isIconName(name) ? name : "info"}
    >
      {paths.map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
