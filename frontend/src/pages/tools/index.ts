export { ToolsView } from "./ToolsView";
export { ToolStatusSettings } from "./ToolStatusSettings";
