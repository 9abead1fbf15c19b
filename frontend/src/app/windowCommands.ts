import { invoke } from "../ipc/transport";

export type ResizeDirection =
  "north" | "south" | "east" | "west" | "northEast" | "northWest" | "southEast" | "southWest";

/** The shell's own window operations behind the title bar; their failures are not reported. */
export const windowCommands = {
  minimize: () => invoke<null>("plugin:window|minimize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  doubleClickMaximize: () => invoke<null>("plugin:window|internal_toggle_maximize"),
  close: () => invoke<null>("plugin:window|close"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  startResizeDragging: (direction: ResizeDirection) =>
    invoke<null>("plugin:window|start_resize_dragging", { direction }),
};

export function ignoreFailure(call: Promise<unknown>): void {
  call.catch(() => undefined);
}
