import type { ReactNode } from "react";
import { Icon } from "./Icon";

interface CardProps {
  title?: ReactNode;
  icon?: string;
  action?: ReactNode;
  /** Placement in the page's grid (column spans); the look stays the kit's. */
  className?: string;
  children?: ReactNode;
}

export function Card({ title, icon, action, className = "", children }: CardProps) {
  const header = title !== undefined || icon !== undefined || action !== undefined;
  return (
    <section className={`card rounded-2xl border border-border p-5 ${className}`}>
      {header && (
        <header className="mb-4 flex flex-wrap items-center gap-2.5">
          {icon !== undefined && (
            <span className="text-accent">
              <Icon name={icon} />
            </span>
          )}
          {title !== undefined && (
            <h2 className="font-display text-[15px] font-semibold">{title}</h2>
          )}
          {action !== undefined && (
            <div className="ml-auto flex flex-wrap items-center gap-2">{action}</div>
          )}
        </header>
      )}
      {children}
    </section>
  );
}
