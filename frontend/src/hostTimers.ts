/**
 * WebKit carries every MessageChannel message through its network process, which then wakes for
 * each one. React's scheduler posts one for each render unless the host has setImmediate, which
 * then takes its place; a timeout does the same within the page. Imported before React.
 */
const host = globalThis as { setImmediate?: (run: () => void) => unknown };
if (typeof host.setImmediate !== "function") {
  host.setImmediate = (run: () => void) => setTimeout(run, 0);
}

export {};
