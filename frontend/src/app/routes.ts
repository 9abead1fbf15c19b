export type RouteId =
  "dashboard" | "profiles" | "optimize" | "process" | "tools" | "bench" | "history" | "settings";

export interface Route {
  id: RouteId;
  label: string;
  icon: string;
}

/** The pages of the main window in the order of the sidebar. */
export const routes: readonly Route[] = [
  { id: "dashboard", label: "Dashboard", icon: "dashboard" },
  { id: "profiles", label: "Profile", icon: "profiles" },
  { id: "optimize", label: "Optimierungen", icon: "optimize" },
  { id: "process", label: "Prozesse", icon: "process" },
  { id: "tools", label: "Analyseprogramme", icon: "tools" },
  { id: "bench", label: "Benchmarks", icon: "bench" },
  { id: "history", label: "Verlauf", icon: "history" },
  { id: "settings", label: "Einstellungen", icon: "settings" },
];
