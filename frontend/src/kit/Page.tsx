import type { ReactNode } from "react";

interface PageProps {
  title: ReactNode;
  intro?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

export function Page({ title, intro, actions, children }: PageProps) {
  return (
    <div className="rise mx-auto flex w-full max-w-[1280px] flex-col gap-5 px-6 py-6">
      <header className="flex flex-wrap items-end gap-4">
        <div className="min-w-0 flex-1">
          <h1 className="font-display text-[26px] leading-tight font-semibold">{title}</h1>
          {intro !== undefined && <p className="mt-1 max-w-[70ch] text-muted">{intro}</p>}
        </div>
        {actions !== undefined && (
          <div className="flex flex-wrap items-center gap-2">{actions}</div>
        )}
      </header>
      {children}
    </div>
  );
}
