import { useEffect, useState } from "react";
import { api } from "../api";
import { programEvents, subscribe } from "../ipc/events";
import { Logo } from "../kit/Logo";
import { Spinner } from "../kit/Spinner";

type Count = { ok: true; count: number } | { ok: false; text: string };

/** What the main window shows while the program comes up. */
export function StartPage() {
  const [profiles, setProfiles] = useState<Count | null>(null);
  const [lastEvent, setLastEvent] = useState<string | null>(null);

  useEffect(() => {
    // Tells the shell (and its tests) that the bundle ran under the window's policy.
    document.title = "Pelvaro · bereit";
    api.profiles().then(
      (list) => {
        setProfiles({ ok: true, count: list.length });
      },
      (error: unknown) => {
        setProfiles({ ok: false, text: String(error) });
      },
    );
    const stops = programEvents.map((event) =>
      subscribe(event, () => {
        setLastEvent(event);
      }),
    );
    return () => {
      for (const stop of stops) stop();
    };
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
        <p className="text-sm text-muted" data-testid="start-status">
          <span data-testid="profile-count">
            {profiles === null
              ? "Profile: …"
              : profiles.ok
                ? `Profile: ${String(profiles.count)}`
                : `Profile: ${profiles.text}`}
          </span>
          <span aria-hidden="true"> · </span>
          <span data-testid="last-event">Letztes Ereignis: {lastEvent ?? "noch keins"}</span>
        </p>
      </section>
    </main>
  );
}
