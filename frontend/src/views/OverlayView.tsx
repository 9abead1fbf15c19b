/** The click-through overlay; its content comes with the overlay window. */
export function OverlayView() {
  return <div />;
}
