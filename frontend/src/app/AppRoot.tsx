import { AppShell } from "./AppShell";
import { AppStore } from "./AppStore";

/** The main window: the store with its shell inside. */
export function AppRoot() {
  return (
    <AppStore>
      <AppShell />
    </AppStore>
  );
}
