import { Icon, IconButton } from "../kit";
import { useStore } from "./storeContext";

/** The toast stack at the bottom right, newest at the bottom. */
export function Toasts() {
  const { toasts, dismissToast } = useStore();
  // Above every dialog's backdrop, so that a toast raised by a dialog can be closed.
  return (
    <div
      aria-live="polite"
      className="pointer-events-none fixed right-5 bottom-5 z-[60] flex w-[384px] max-w-[calc(100vw-40px)] flex-col gap-2"
    >
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role="status"
          className="rise pointer-events-auto flex items-start gap-2.5 rounded-xl border border-border bg-card px-3.5 py-2.5 shadow-xl"
        >
          <span className={toast.tone === "ok" ? "text-ok" : "text-bad"}>
            <Icon name={toast.tone === "ok" ? "check" : "warn"} />
          </span>
          <p className="selectable min-w-0 flex-1">{toast.text}</p>
          <IconButton
            icon="close"
            label="Meldung schließen"
            onClick={() => {
              dismissToast(toast.id);
            }}
          />
        </div>
      ))}
    </div>
  );
}
