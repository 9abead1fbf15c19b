import { useId, useLayoutEffect, useRef, type ReactNode } from "react";
import { IconButton } from "./Button";

interface DialogProps {
  title: ReactNode;
  /** Asked to close; the owner decides, so a busy dialog can simply ignore it. */
  onClose: () => void;
  footer?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}

function openModal(dialog: HTMLDialogElement) {
  // Test DOMs lack showModal; an open attribute shows the same content there.
  if (typeof (dialog.showModal as unknown) === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
}

export function Dialog({ title, onClose, footer, wide = false, children }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    openModal(dialog);
    return () => {
      if (dialog.open && typeof (dialog.close as unknown) === "function") dialog.close();
    };
  }, []);

  return (
    <dialog
      ref={ref}
      aria-labelledby={titleId}
      aria-modal="true"
      className={`rise m-auto flex max-h-[88vh] w-[92vw] flex-col overflow-hidden rounded-[18px] border border-border bg-card p-0 text-text shadow-2xl ${
        wide ? "max-w-[880px]" : "max-w-[540px]"
      }`}
      onCancel={(event) => {
        // The browser would close the dialog behind its owner's back.
        event.preventDefault();
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <header className="flex items-center gap-3 border-b border-border px-5 py-3.5">
        <h2 id={titleId} className="min-w-0 flex-1 font-display text-[17px] font-semibold">
          {title}
        </h2>
        <IconButton icon="close" label="Schließen" onClick={onClose} />
      </header>
      {/* Sized by its content: WebKit gives a zero flex basis nothing inside a dialog of auto height. */}
      <div className="min-h-0 flex-auto overflow-y-auto px-5 py-4">{children}</div>
      {footer !== undefined && (
        <footer className="flex flex-wrap justify-end gap-2 border-t border-border px-5 py-3.5">
          {footer}
        </footer>
      )}
    </dialog>
  );
}
