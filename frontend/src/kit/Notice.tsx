import type { ReactNode } from "react";
import { Icon } from "./Icon";

export type NoticeTone = "accent" | "warn" | "bad" | "ok";

const looks: Record<NoticeTone, [icon: string, classes: string]> = {
  accent: ["info", "border-accent/45 bg-primary/12 [&>svg]:text-accent"],
  warn: ["warn", "border-warn/45 bg-warn/10 [&>svg]:text-warn"],
  bad: ["warn", "border-bad/45 bg-bad/10 [&>svg]:text-bad"],
  ok: ["check", "border-ok/45 bg-ok/10 [&>svg]:text-ok"],
};

interface NoticeProps {
  tone?: NoticeTone;
  children?: ReactNode;
}

export function Notice({ tone = "accent", children }: NoticeProps) {
  const [icon, classes] = looks[tone];
  return (
    <div className={`flex items-start gap-2.5 rounded-xl border px-3.5 py-2.5 ${classes}`}>
      <Icon name={icon} />
      <div className="min-w-0 flex-1">{children}</div>
    </div>
  );
}
