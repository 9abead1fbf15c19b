import { useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { IconButton } from "./Button";
import { nextDialogOrder, pushDialog } from "./dialogStack";

interface DialogProps {
  title: ReactNode;
  /** Asked to close; the owner decides, so a busy dialog can simply ignore it. */
  onClose: () => void;
  footer?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}

const focusable =
  "button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** The focus moves into a dialog as it opens, and back where it was when it closes. */
function takeFocus(dialog: HTMLElement): () => void {
  const before = document.activeElement;
  if (!dialog.contains(before)) (dialog.querySelector<HTMLElement>(focusable) ?? dialog).focus();
  return () => {
    // Once the dialog's elements are gone, and only when no other dialog took the focus.
    queueMicrotask(() => {
      const now = document.activeElement;
      const lost = now === null || now === document.body;
      if (lost && before instanceof HTMLElement && before.isConnected) before.focus();
    });
  };
}

export function Dialog({ title, onClose, footer, wide = false, children }: DialogProps) {
  const layer = useRef<HTMLDivElement>(null);
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const [order] = useState(nextDialogOrder);
  const latestClose = useRef(onClose);

  useLayoutEffect(() => {
    latestClose.current = onClose;
  });

  useLayoutEffect(() => {
    const outer = layer.current;
    const dialog = ref.current;
    if (!outer || !dialog) return;
    const pop = pushDialog({
      order,
      layer: outer,
      close: () => {
        latestClose.current();
      },
    });
    // A dialog opened together with one drawn inside it leaves the focus to that one.
    const giveBack = outer.hasAttribute("inert") ? () => undefined : takeFocus(dialog);
    return () => {
      pop();
      giveBack();
    };
  }, [order]);

  // Drawn at the end of the document, outside the page that opened it, which lies inert below.
  return createPortal(
    <div ref={layer} className="fixed inset-0 z-40 flex items-center justify-center bg-black/55">
      <dialog
        ref={ref}
        open
        tabIndex={-1}
        aria-labelledby={titleId}
        aria-modal="true"
        onCancel={(event) => {
          // The browser would close the dialog behind its owner's back.
          event.preventDefault();
        }}
        className={`rise relative m-auto flex max-h-[88vh] w-[92vw] flex-col overflow-hidden rounded-[18px] border border-border bg-card p-0 text-text shadow-2xl outline-none ${
          wide ? "max-w-[880px]" : "max-w-[540px]"
        }`}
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
    </div>,
    document.body,
  );
}
