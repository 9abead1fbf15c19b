// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { renderWithStore } from "../../app/testing";
import type { ProcessEntry } from "../../records";
import { ProcessesView } from "./ProcessesView";

vi.mock("../../api", () => ({
  api: { processes: vi.fn(), closeProgram: vi.fn() },
}));
vi.mock("../profiles/AssignToProfileDialog", () => ({
  AssignToProfileDialog: ({ program }: { program: { name: string; exe: string } }) => (
    <p>{`Zuordnen: ${program.name} (${program.exe})`}</p>
  ),
}));

const mocked = vi.mocked(api);

function proc(pid: number, app: string, fields: Partial<ProcessEntry> = {}): ProcessEntry {
  return {
    pid,
    parent: 1,
    name: `${app.toLowerCase()}.exe`,
    app,
    cpu: 0.5,
    memory: 2 ** 20,
    startedAt: 1_798_282_800, // 26.12.2026, 12:00 in Berlin
    class: "known",
    note: "",
    ...fields,
  };
}

const list = [
  // The launcher's helper comes first in the table; the launcher is its parent.
  proc(20, "Spielwelt", { parent: 21, name: "crashhelper.exe", memory: 3 * 2 ** 20 }),
  proc(21, "Spielwelt", { name: "spielwelt.exe", memory: 2 ** 30, startedAt: 1_798_290_000 }),
  proc(30, "Neues Werkzeug", { class: "unknown", note: "Nicht signiert.", startedAt: 0 }),
  proc(40, "Windows-Kern", { class: "protected", memory: 5 * 2 ** 30, startedAt: null }),
];

beforeEach(() => {
  vi.resetAllMocks();
  mocked.processes.mockResolvedValue(list);
  mocked.closeProgram.mockResolvedValue(true);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const appColumn = () =>
  screen.getAllByRole("button", { expanded: false }).map((b) => b.textContent);
function row(app: string): HTMLElement {
  const found = screen.getByText(app).closest("tr");
  if (!found) throw new Error(`no row for ${app}`);
  return found;
}

async function open() {
  const view = renderWithStore(<ProcessesView />);
  await screen.findByText("Spielwelt");
  return view;
}

describe("ProcessesView", () => {
  it("groups by app, sorts by RAM first and by start time on request", async () => {
    await open();
    expect(appColumn()).toEqual(["Windows-Kern", "Spielwelt2", "Neues Werkzeug"]);
    expect(screen.getByRole("columnheader", { name: "RAM" }).getAttribute("aria-sort")).toBe(
      "descending",
    );
    expect(within(row("Spielwelt")).getByText("1,0 %")).toBeDefined();
    expect(within(row("Spielwelt")).getByText("1,0 GB")).toBeDefined();

    fireEvent.click(screen.getByRole("button", { name: "Gestartet" }));
    // Unknown start times go last and show a dash.
    expect(appColumn()).toEqual(["Spielwelt2", "Neues Werkzeug", "Windows-Kern"]);
    expect(within(row("Spielwelt")).getByText("26.12.2026, 12:00")).toBeDefined();
    expect(within(row("Neues Werkzeug")).getByText("–")).toBeDefined();
    expect(within(row("Windows-Kern")).getByText("–")).toBeDefined();
    expect(screen.getByRole("columnheader", { name: "RAM" }).getAttribute("aria-sort")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Anwendung" }));
    expect(appColumn()).toEqual(["Neues Werkzeug", "Spielwelt2", "Windows-Kern"]);
  });

  it("opens a group to its processes and keeps it open across refreshes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    fireEvent.click(screen.getByRole("button", { name: /^Spielwelt/ }));
    expect(screen.getByText("PID 20")).toBeDefined();
    expect(screen.getByText("crashhelper.exe")).toBeDefined();
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(mocked.processes).toHaveBeenCalledTimes(2);
    expect(screen.getByText("PID 21")).toBeDefined();
  });

  it("closes the exe of the group's root process and reads the list again", async () => {
    const { store } = await open();
    expect(within(row("Windows-Kern")).queryByRole("button", { name: "Beenden" })).toBeNull();
    fireEvent.click(within(row("Spielwelt")).getByRole("button", { name: "Beenden" }));
    await waitFor(() => {
      expect(mocked.closeProgram).toHaveBeenCalledWith("spielwelt.exe");
    });
    expect(store.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Spielwelt beenden?", danger: false }),
    );
    await waitFor(() => {
      expect(mocked.processes).toHaveBeenCalledTimes(2);
    });
    expect(store.shown).toEqual([["Spielwelt ist beendet.", "ok"]]);
  });

  it("offers a group to a profile with the exe of its first process", async () => {
    await open();
    fireEvent.click(within(row("Spielwelt")).getByRole("button", { name: "Zu Profil" }));
    expect(screen.getByText("Zuordnen: Spielwelt (crashhelper.exe)")).toBeDefined();
  });

  it("finds a group by its exe name, filters by class and says when nothing is left", async () => {
    await open();
    const search = screen.getByRole("searchbox", { name: "Prozesse suchen" });
    fireEvent.change(search, { target: { value: "CRASH" } });
    expect(appColumn()).toEqual(["Spielwelt2"]);
    fireEvent.change(search, { target: { value: "" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Filter" }), {
      target: { value: "unknown" },
    });
    expect(appColumn()).toEqual(["Neues Werkzeug"]);
    expect(
      within(row("Neues Werkzeug"))
        .getByText("Unbekannt")
        .closest("[title]")
        ?.getAttribute("title"),
    ).toBe("Nicht signiert.");
    fireEvent.change(search, { target: { value: "spiel" } });
    expect(screen.getByText("Keine Treffer")).toBeDefined();
    expect(screen.getByText("Ändere Suche oder Filter.")).toBeDefined();
  });

  it("does not refresh while the window is hidden", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await open();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await act(() => vi.advanceTimersByTimeAsync(7500));
    expect(mocked.processes).toHaveBeenCalledTimes(1);
    visibility.mockReturnValue("visible");
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(mocked.processes).toHaveBeenCalledTimes(2);
  });
});
