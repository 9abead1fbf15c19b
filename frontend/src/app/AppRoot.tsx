import { useEffect } from "react";
import { AppShell } from "./AppShell";
import { AppStore } from "./AppStore";

/** The main window: the store with its shell inside. */
export function AppRoot() {
  useEffect(() => {
    // Tells the shell (and its tests) that the bundle ran under the window's policy.
    document.title = "Pelvaro · bereit";
  }, []);
  return (
    <AppStore>
      <AppShell />
    </AppStore>
  );
}
