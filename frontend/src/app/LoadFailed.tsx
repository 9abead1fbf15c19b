/** What the main window shows when its start failed; it stays until the window is reloaded. */
export function LoadFailed({ text }: { text: string }) {
  return (
    <main className="flex h-full items-center justify-center p-8">
      <section className="flex max-w-xl flex-col items-center gap-3 text-center">
        <h1 className="font-display text-[22px] font-semibold">
          Pelvaro konnte nicht geladen werden
        </h1>
        <p className="selectable text-muted">{text}</p>
      </section>
    </main>
  );
}
