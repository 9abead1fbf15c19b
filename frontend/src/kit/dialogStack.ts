// The open dialogs, oldest first. The window's frame (title bar, toasts, resize edges) stays
// usable above every dialog, so the dialogs are not the browser's modal ones, which would make
// the frame inert; this stack does the modal part: only the top dialog takes input, and what is
// marked as lying below the dialogs is inert while any is open.

interface OpenDialog {
  order: number;
  layer: HTMLElement;
  /** Asks the dialog's owner to close it. */
  close: () => void;
}

/** Marks the part of the window that a dialog covers. */
export const belowDialogs = { "data-below-dialogs": "" } as const;

/** The lowest dialog's z-index; the frame's parts lie above the highest one, from 60 up. */
const baseLayer = 40;
const maxDepth = 9;

let open: OpenDialog[] = [];
let counter = 0;

/**
 * A dialog's place among the others, taken when it is first drawn: a dialog drawn inside
 * another one lies above it, although its own effects run first.
 */
export function nextDialogOrder(): number {
  counter += 1;
  return counter;
}

function arrange() {
  open.forEach((dialog, index) => {
    dialog.layer.toggleAttribute("inert", index !== open.length - 1);
    dialog.layer.style.zIndex = String(baseLayer + Math.min(index, maxDepth));
  });
  for (const below of document.querySelectorAll("[data-below-dialogs]"))
    below.toggleAttribute("inert", open.length > 0);
}

// Escape belongs to the top dialog wherever the focus is: after the button just pressed has
// gone, the focus is on the page's body. A control that wants Escape for itself (a key capture)
// prevents its default or stops it before it gets here.
function onKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
  const top = open.at(-1);
  if (!top) return;
  event.preventDefault();
  top.close();
}

/** Puts a dialog on the stack; the returned function takes it off again. */
export function pushDialog(dialog: OpenDialog): () => void {
  open = [...open, dialog].sort((a, b) => a.order - b.order);
  if (open.length === 1) document.addEventListener("keydown", onKeyDown);
  arrange();
  return () => {
    open = open.filter((d) => d !== dialog);
    if (open.length === 0) document.removeEventListener("keydown", onKeyDown);
    arrange();
  };
}
