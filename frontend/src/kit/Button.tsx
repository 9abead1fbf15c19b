import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Icon } from "./Icon";
import { Spinner } from "./Spinner";

export type ButtonKind = "primary" | "soft" | "ghost" | "danger";

type NativeButton = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "className" | "style">;

interface ButtonProps extends NativeButton {
  kind?: ButtonKind;
  icon?: string;
  busy?: boolean;
  small?: boolean;
  children?: ReactNode;
}

const kindClasses: Record<ButtonKind, string> = {
  primary:
    "bg-button text-on-button shadow-[0_4px_14px_-4px_var(--c-button)] enabled:hover:brightness-115",
  soft: "bg-hover text-text border border-border enabled:hover:border-accent",
  ghost: "text-muted enabled:hover:bg-hover enabled:hover:text-text",
  danger: "text-bad border border-bad/50 enabled:hover:bg-bad/10",
};

export function Button({
  kind = "soft",
  icon,
  busy = false,
  small = false,
  disabled = false,
  type = "button",
  children,
  ...rest
}: ButtonProps) {
  const iconSize = small ? 15 : 17;
  return (
    <button
      type={type}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={`inline-flex shrink-0 items-center justify-center gap-2 rounded-[10px] font-medium whitespace-nowrap transition disabled:opacity-45 ${
        small ? "px-2.5 py-1 text-[13px]" : "px-3.5 py-2"
      } ${kindClasses[kind]}`}
      {...rest}
    >
      {busy ? <Spinner /> : icon !== undefined && <Icon name={icon} size={iconSize} />}
      {children}
    </button>
  );
}

interface IconButtonProps extends Omit<NativeButton, "children" | "title" | "aria-label"> {
  icon: string;
  /** Tooltip and accessible name at once. */
  label: string;
  danger?: boolean;
}

export function IconButton({
  icon,
  label,
  danger = false,
  type = "button",
  ...rest
}: IconButtonProps) {
  return (
    <button
      type={type}
      title={label}
      aria-label={label}
      className={`inline-flex size-8 shrink-0 items-center justify-center rounded-lg text-muted transition disabled:opacity-45 ${
        danger
          ? "enabled:hover:bg-bad/12 enabled:hover:text-bad"
          : "enabled:hover:bg-hover enabled:hover:text-text"
      }`}
      {...rest}
    >
      <Icon name={icon} />
    </button>
  );
}
