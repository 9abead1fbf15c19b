import { Fragment } from "react";

/**
 * A text that changes with every tick, put in as a new text node each time it changes. WebKitGTK
 * runs its display link for about 24 frames after a text node's data is changed in place (what
 * React does with a changed text) but not after a text node is replaced; with a text changing
 * four times a second that link never rests, and its wake-ups cost more than the page itself.
 */
export function LiveText({ children }: { children: string }) {
  return <Fragment key={children}>{children}</Fragment>;
}
