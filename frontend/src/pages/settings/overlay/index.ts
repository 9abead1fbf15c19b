export { OverlaySettings } from "./OverlaySettings";
export { HotkeySettings } from "./HotkeySettings";
