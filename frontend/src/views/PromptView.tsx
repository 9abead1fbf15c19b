import { useEffect, useState } from "react";
import { api } from "../api";
import { applyTheme, Button, findTheme, Logo } from "../kit";
import type { GameNotice } from "../records";

type Answer = "activate" | "ignore" | "never";

function answer(choice: Answer) {
  // The program closes the window; a failure leaves nothing to show.
  api.answerPrompt(choice).catch(() => undefined);
}

/** The small window that asks, when a game starts, whether its profile should be activated. */
export function PromptView() {
  const [question, setQuestion] = useState<GameNotice | null>(null);

  useEffect(() => {
    let gone = false;
    Promise.all([api.settings(), api.themes(), api.prompt()]).then(
      ([settings, themes, notice]) => {
        if (gone) return;
        applyTheme(findTheme(settings.theme, themes).colors);
        if (notice) setQuestion(notice);
        else answer("ignore");
      },
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, []);

  if (!question) return null;
  return (
    <main className="flex h-full flex-col gap-3 border border-accent/50 bg-card p-5">
      <header className="flex items-center gap-2 text-muted">
        <Logo size={18} />
        <span>Pelvaro</span>
      </header>
      <div className="flex-1">
        <p>
          <strong>{question.game}</strong> wurde gestartet. Möchtest du das zugehörige Profil
          aktivieren?
        </p>
        <p className="mt-1 text-[13px] text-muted">{`Profil: ${question.profileName ?? ""}`}</p>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <Button
          kind="primary"
          onClick={() => {
            answer("activate");
          }}
        >
          Profil aktivieren
        </Button>
        <Button
          onClick={() => {
            answer("ignore");
          }}
        >
          Ignorieren
        </Button>
        <Button
          small
          kind="ghost"
          onClick={() => {
            answer("never");
          }}
        >
          Nicht erneut fragen
        </Button>
      </div>
    </main>
  );
}
