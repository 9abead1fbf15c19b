import { ignoreFailure, windowCommands, type ResizeDirection } from "./windowCommands";

// The frameless window has no border of its own to pull at. The edges lie above the title bar
// and every dialog.
const edges: [ResizeDirection, string][] = [
  ["north", "top-0 left-2 right-2 h-1 cursor-n-resize"],
  ["south", "bottom-0 left-2 right-2 h-1 cursor-s-resize"],
  ["west", "left-0 top-2 bottom-2 w-1 cursor-w-resize"],
  ["east", "right-0 top-2 bottom-2 w-1 cursor-e-resize"],
  ["northWest", "top-0 left-0 size-2 cursor-nw-resize"],
  ["northEast", "top-0 right-0 size-2 cursor-ne-resize"],
  ["southWest", "bottom-0 left-0 size-2 cursor-sw-resize"],
  ["southEast", "bottom-0 right-0 size-2 cursor-se-resize"],
];

export function ResizeEdges() {
  return (
    <>
      {edges.map(([direction, place]) => (
        <div
          key={direction}
          aria-hidden="true"
          className={`fixed z-[70] ${place}`}
          onMouseDown={(event) => {
            if (event.button === 0) ignoreFailure(windowCommands.startResizeDragging(direction));
          }}
        />
      ))}
    </>
  );
}
