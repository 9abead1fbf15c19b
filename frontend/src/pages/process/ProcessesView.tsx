import { useState } from "react";
import { api } from "../../api";
import { useCloseProgram } from "../../app/useCloseProgram";
import { usePolling } from "../../app/usePolling";
import { Card, EmptyState, Page, Select, Spinner } from "../../kit";
import type { PickedProgram } from "../../records";
import { AssignToProfileDialog } from "../profiles/AssignToProfileDialog";
import { ProcessGroupRows } from "./ProcessGroupRows";
import {
  filterGroups,
  groupProcesses,
  rootExe,
  sortGroups,
  type ClassFilter,
  type ProcessGroup,
  type SortColumn,
} from "./processGroups";

// The list is as fresh as the automation loop's last tick; asking more often gains nothing.
const refreshMs = 2500;

const filters = [
  ["all", "Alle"],
  ["known", "Bekannte Programme"],
  ["unknown", "Unbekannte Programme"],
  ["protected", "Geschützt"],
] as const;

function SortHeader({
  column,
  label,
  right = false,
  sort,
  setSort,
}: {
  column: SortColumn;
  label: string;
  right?: boolean;
  sort: SortColumn;
  setSort: (column: SortColumn) => void;
}) {
  const chosen = sort === column;
  return (
    <th
      scope="col"
      className={`px-2 py-2 font-medium xl:px-3 ${right ? "text-right" : "text-left"}`}
      aria-sort={chosen ? (column === "app" ? "ascending" : "descending") : undefined}
    >
      <button
        type="button"
        onClick={() => {
          setSort(column);
        }}
        className={`underline-offset-4 hover:text-text ${
          chosen ? "text-text underline decoration-accent decoration-2" : ""
        }`}
      >
        {label}
      </button>
    </th>
  );
}

/** The running programs, grouped by application, with closing and adding to a profile. */
export function ProcessesView() {
  const [processes, reload] = usePolling(() => api.processes(), [], refreshMs);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<ClassFilter>("all");
  const [sort, setSort] = useState<SortColumn>("memory");
  const [opened, setOpened] = useState("");
  const [assigning, setAssigning] = useState<PickedProgram | null>(null);
  const [close, closing] = useCloseProgram();

  const sorting = { sort, setSort };

  const closeGroup = async (group: ProcessGroup) => {
    await close({ name: group.app, exe: rootExe(group), class: group.class, note: group.note });
    await reload();
  };

  let body;
  if (processes === undefined)
    body = (
      <div className="flex justify-center py-8">
        <Spinner />
      </div>
    );
  else {
    const groups = sortGroups(filterGroups(groupProcesses(processes), filter, search), sort);
    body =
      groups.length === 0 ? (
        <Card>
          <EmptyState icon="search" title="Keine Treffer" text="Ändere Suche oder Filter." />
        </Card>
      ) : (
        <Card>
          <div className="-mx-2 overflow-x-auto">
            <table className="w-full border-collapse text-left">
              <thead className="text-[13px] text-muted">
                <tr>
                  <SortHeader column="app" label="Anwendung" {...sorting} />
                  <th scope="col" className="px-2 py-2 font-medium xl:px-3">
                    Status
                  </th>
                  <SortHeader column="cpu" label="CPU" right {...sorting} />
                  <SortHeader column="memory" label="RAM" right {...sorting} />
                  <SortHeader column="since" label="Gestartet" right {...sorting} />
                  <th scope="col" className="px-2 py-2 xl:px-3">
                    <span className="sr-only">Aktionen</span>
                  </th>
                </tr>
              </thead>
              {groups.map((group) => (
                <ProcessGroupRows
                  key={group.key}
                  group={group}
                  open={opened === group.key}
                  toggle={() => {
                    setOpened(opened === group.key ? "" : group.key);
                  }}
                  closing={closing === group.app}
                  close={() => void closeGroup(group)}
                  assign={() => {
                    setAssigning({
                      name: group.app,
                      exe: group.items[0]?.name ?? "",
                      class: group.class,
                      note: group.note,
                    });
                  }}
                />
              ))}
            </table>
          </div>
        </Card>
      );
  }

  return (
    <Page
      title="Prozesse"
      intro="Was gerade läuft und wie viel es kostet. Windows-Kern, Treiber, Sicherheit und Anti-Cheat sind geschützt."
      actions={
        <>
          <input
            type="search"
            placeholder="Suchen"
            aria-label="Prozesse suchen"
            value={search}
            onChange={(event) => {
              setSearch(event.target.value);
            }}
          />
          <Select value={filter} options={filters} onChange={setFilter} label="Filter" />
        </>
      }
    >
      {body}
      {assigning !== null && (
        <AssignToProfileDialog
          program={assigning}
          onClose={() => {
            setAssigning(null);
          }}
        />
      )}
    </Page>
  );
}
