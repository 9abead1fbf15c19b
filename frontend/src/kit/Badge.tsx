import type { ReactNode } from "react";
import { Icon } from "./Icon";

export type Tone = "muted" | "ok" | "warn" | "bad" | "accent";

const toneClasses: Record<Tone, string> = {
  muted: "text-muted bg-muted/12",
  ok: "text-ok bg-ok/12",
  warn: "text-warn bg-warn/12",
  bad: "text-bad bg-bad/12",
  accent: "text-accent bg-primary/18",
};

interface BadgeProps {
  tone?: Tone;
  icon?: string;
  children?: ReactNode;
}

export function Badge({ tone = "muted", icon, children }: BadgeProps) {
  return (
    <span
      className={`inline-flex shrink-0 items-center gap-1 rounded-full px-2 py-0.5 text-xs font-medium whitespace-nowrap ${toneClasses[tone]}`}
    >
      {icon !== undefined && <Icon name={icon} size={13} />}
      {children}
    </span>
  );
}

export type Risk = "low" | "medium" | "high";

export const riskBadges: Record<Risk, [Tone, string]> = {
  low: ["ok", "Geringes Risiko"],
  medium: ["warn", "Mittleres Risiko"],
  high: ["bad", "Hohes Risiko"],
};

export function RiskBadge({ risk }: { risk: Risk }) {
  const [tone, text] = riskBadges[risk];
  return <Badge tone={tone}>{text}</Badge>;
}
