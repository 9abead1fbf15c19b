/** The game-start prompt; its content comes with the prompt window. */
export function PromptView() {
  return (
    <main className="flex h-full items-center justify-center p-6 text-muted">
      <p>Kein Spielstart offen.</p>
    </main>
  );
}
