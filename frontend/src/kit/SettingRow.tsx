import type { ReactNode } from "react";

interface SettingRowProps {
  title: ReactNode;
  text?: ReactNode;
  children?: ReactNode;
}

export function SettingRow({ title, text, children }: SettingRowProps) {
  return (
    <div className="flex items-center gap-4 border-b border-border py-3 first:pt-0 last:border-b-0 last:pb-0">
      <div className="min-w-0 flex-1">
        <div className="font-medium">{title}</div>
        {text !== undefined && <div className="text-[13px] text-muted">{text}</div>}
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}
