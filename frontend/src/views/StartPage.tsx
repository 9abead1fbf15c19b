import { useEffect } from "react";
import { Logo } from "../kit/Logo";
import { Spinner } from "../kit/Spinner";

/** What the main window shows while the program comes up. */
export function StartPage() {
  useEffect(() => {
    // Tells the shell (and its tests) that the bundle ran under the window's policy.
    document.title = "Pelvaro · bereit";
  }, []);

  return (
    <main className="flex h-full items-center justify-center p-8">
      <section className="rise flex max-w-xl flex-col items-center gap-5 rounded-2xl border border-border bg-card/70 px-12 py-10 text-center shadow-xl">
        <Logo size={64} />
        <h1 className="font-display text-[26px] font-semibold">Willkommen bei Pelvaro</h1>
        <p className="text-muted">
          Pelvaro wird gestartet. Gleich siehst du hier deine Profile und den Zustand deines PCs.
        </p>
        <p className="flex items-center gap-2 text-accent">
          <Spinner />
          <span>Einen Moment bitte …</span>
        </p>
      </section>
    </main>
  );
}
