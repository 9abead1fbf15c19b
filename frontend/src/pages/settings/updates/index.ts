export { UpdateSettings } from "./UpdateSettings";
export { InstallVersionDialog } from "./InstallVersionDialog";
export { UninstallDialog } from "./UninstallDialog";
