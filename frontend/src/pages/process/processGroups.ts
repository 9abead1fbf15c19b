import type { ProcessEntry, ProgramClass } from "../../records";

/** The running processes of one application and class, as one row of the page. */
export interface ProcessGroup {
  key: string;
  app: string;
  class: ProgramClass;
  note: string;
  items: ProcessEntry[];
  cpu: number;
  memory: number;
  /** The earliest known start, in seconds since 1970; null when no process knows its start. */
  since: number | null;
}

export type ClassFilter = "all" | ProgramClass;
export type SortColumn = "app" | "cpu" | "memory" | "since";

function knownStart(entry: ProcessEntry): number | null {
  return entry.startedAt !== null && entry.startedAt > 0 ? entry.startedAt : null;
}

/** Groups in the order their first process appears in the list. */
export function groupProcesses(processes: readonly ProcessEntry[]): ProcessGroup[] {
  const groups = new Map<string, ProcessGroup>();
  for (const entry of processes) {
    const key = `${entry.app}|${entry.class}`;
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        app: entry.app,
        class: entry.class,
        note: entry.note,
        items: [],
        cpu: 0,
        memory: 0,
        since: null,
      };
      groups.set(key, group);
    }
    group.items.push(entry);
    group.cpu += entry.cpu ?? 0;
    group.memory += entry.memory;
    const start = knownStart(entry);
    if (start !== null && (group.since === null || start < group.since)) group.since = start;
  }
  return [...groups.values()];
}

/** The class filter, then the search text in the app name or any exe name, ignoring case. */
export function filterGroups(
  groups: readonly ProcessGroup[],
  filter: ClassFilter,
  search: string,
): ProcessGroup[] {
  const needle = search.trim().toLocaleLowerCase("de-DE");
  return groups.filter(
    (g) =>
      (filter === "all" || g.class === filter) &&
      (needle === "" ||
        g.app.toLocaleLowerCase("de-DE").includes(needle) ||
        g.items.some((p) => p.name.toLocaleLowerCase("de-DE").includes(needle))),
  );
}

const collator = new Intl.Collator("de-DE");

/** Names ascending in German order; the numbers descending, groups without a start last. */
export function sortGroups(groups: readonly ProcessGroup[], column: SortColumn): ProcessGroup[] {
  const sorted = [...groups];
  switch (column) {
    case "app":
      return sorted.sort((a, b) => collator.compare(a.app, b.app));
    case "cpu":
      return sorted.sort((a, b) => b.cpu - a.cpu);
    case "memory":
      return sorted.sort((a, b) => b.memory - a.memory);
    case "since":
      return sorted.sort((a, b) => {
        if (a.since === null || b.since === null)
          return (a.since === null ? 1 : 0) - (b.since === null ? 1 : 0);
        return b.since - a.since;
      });
  }
}

/**
 * The exe to close for a group: that of its root process, the first whose parent is not in the
 * group; when every parent is in the group, the first process.
 */
export function rootExe(group: ProcessGroup): string {
  const pids = new Set(group.items.map((p) => p.pid));
  const root = group.items.find((p) => p.parent === null || !pids.has(p.parent));
  return (root ?? group.items[0])?.name ?? "";
}
