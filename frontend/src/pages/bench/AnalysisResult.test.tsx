// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { renderWithStore } from "../../app/testing";
import type { AppUsage, Finding, MeasureStatus } from "../../records";
import { autostartEntry, measure, measureList } from "../optimize/testMeasures";
import { process } from "../profiles/testProfiles";
import { AnalysisResult } from "./AnalysisResult";
import { usage } from "./testAnalysis";
import { benchmark } from "./testBenchmarks";

vi.mock("../../api", () => ({
  api: {
    processes: vi.fn(),
    autostartEntries: vi.fn(),
    measures: vi.fn(),
    setMeasure: vi.fn(),
    closeProgram: vi.fn(),
    exportUsage: vi.fn(),
  },
}));
vi.mock("../profiles/AssignToProfileDialog", () => ({
  AssignToProfileDialog: ({ program }: { program: { name: string; exe: string } }) => (
    <p>{`Zuordnen: ${program.name} (${program.exe})`}</p>
  ),
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  mocked.processes.mockResolvedValue([]);
  mocked.autostartEntries.mockResolvedValue([]);
  mocked.measures.mockResolvedValue(measureList([]));
  mocked.setMeasure.mockResolvedValue("");
  mocked.closeProgram.mockResolvedValue(true);
});
afterEach(cleanup);

async function open(apps: AppUsage[], findings: Finding[] = []) {
  const view = renderWithStore(
    <AnalysisResult b={benchmark("b1", { source: "analysis", apps, findings })} />,
  );
  await waitFor(() => {
    expect(mocked.measures).toHaveBeenCalled();
  });
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return view;
}

function row(app: string) {
  const found = screen.getByText(app).closest("tr");
  if (!found) throw new Error(`no row for ${app}`);
  return within(found);
}
const programRows = () => screen.getAllByRole("row").slice(1);

describe("AnalysisResult", () => {
  it("shows 12 closable programs first, and all after the button, game and Windows included", async () => {
    const closable = Array.from({ length: 15 }, (_, i) => usage(`Programm ${String(i + 1)}`));
    await open([
      usage("Shooter", { class: "game" }),
      ...closable,
      usage("Kern", { class: "protected" }),
    ]);
    expect(programRows()).toHaveLength(12);
    expect(screen.queryByText("Shooter")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Auch Spiel und Windows zeigen" }));
    expect(programRows()).toHaveLength(17);
    expect(row("Shooter").getByText("Spiel")).toBeDefined();
    // Neither the game nor Windows' own programs offer anything to do.
    expect(row("Kern").queryAllByRole("button")).toEqual([]);
    expect(row("Kern").getByText("Geschützt")).toBeDefined();

    fireEvent.click(screen.getByRole("button", { name: "Nur beendbare zeigen" }));
    expect(programRows()).toHaveLength(12);
  });

  it("says so when nothing closable ran", async () => {
    await open([usage("Shooter", { class: "game" })]);
    expect(
      screen.getByText("Neben Windows und dem Spiel lief nichts Nennenswertes."),
    ).toBeDefined();
    expect(screen.getByRole("button", { name: "Auch Spiel und Windows zeigen" })).toBeDefined();
  });

  it("closes what still runs, then reads the processes again", async () => {
    mocked.processes.mockResolvedValue([process("Launcher.EXE")]);
    await open([
      usage("Launcher", { exe: "launcher.exe", cpuAvg: 6 }),
      usage("Updater", { exe: "updater.exe", cpuAvg: 12, class: "unknown", processes: 3 }),
    ]);
    expect(row("Updater").getByText("Läuft nicht mehr")).toBeDefined();
    expect(row("Updater").getByText("3 Prozesse")).toBeDefined();
    expect(row("Updater").getByText("Unbekannt")).toBeDefined();
    // The bars measure against the largest average shown; from 3 % a closable one stands out.
    const bar = (app: string) => row(app).getByTestId("cpu-bar");
    expect(bar("Launcher").style.width).toBe("50%");
    expect(bar("Updater").style.width).toBe("100%");
    expect(bar("Updater").className).toContain("bg-warn");

    const reads = mocked.processes.mock.calls.length;
    fireEvent.click(row("Launcher").getByRole("button", { name: "Beenden" }));
    await waitFor(() => {
      expect(mocked.processes.mock.calls.length).toBe(reads + 1);
    });
    expect(mocked.closeProgram).toHaveBeenCalledWith("launcher.exe");

    fireEvent.click(row("Updater").getByRole("button", { name: "Zu Profil" }));
    expect(screen.getByText("Zuordnen: Updater (updater.exe)")).toBeDefined();
  });

  it("switches off the matching autostart entry as the optimisation it is", async () => {
    mocked.autostartEntries.mockResolvedValue([
      autostartEntry("Game Launcher", { id: "a1" }),
      autostartEntry("Box"),
    ]);
    await open([usage("Game Launcher Pro"), usage("Box")]);
    expect(row("Box").queryByText("Autostart")).toBeNull();
    const toggle = row("Game Launcher Pro").getByRole("switch", {
      name: "Game Launcher Pro mit Windows starten",
    });
    expect(toggle.getAttribute("aria-checked")).toBe("true");

    const entriesRead = mocked.autostartEntries.mock.calls.length;
    fireEvent.click(toggle);
    await waitFor(() => {
      expect(mocked.autostartEntries.mock.calls.length).toBe(entriesRead + 1);
    });
    expect(mocked.setMeasure).toHaveBeenCalledWith("a1", true);
  });

  it("lists the open settings, with Ändern off for one the active profile set", async () => {
    const list: MeasureStatus[] = [
      measure("a", { title: "Spielmodus", current: "Aus", recommended: "Ein", admin: true }),
      measure("b", { title: "Vom Profil", byProfile: true, reboot: true }),
      measure("c", { title: "Schon gesetzt", optimized: true }),
      measure("d", { title: "Gibt es nicht", unavailable: "Keine NVIDIA-Karte." }),
    ];
    mocked.measures.mockResolvedValue(measureList(list));
    await open([]);
    const item = (title: string) => {
      const found = screen.getByText(title).closest("li");
      if (!found) throw new Error(title);
      return within(found);
    };
    expect(screen.queryByText("Schon gesetzt")).toBeNull();
    expect(screen.queryByText("Gibt es nicht")).toBeNull();
    expect(item("Spielmodus").getByText("Jetzt Aus, empfohlen Ein")).toBeDefined();
    expect(item("Spielmodus").getByText("Braucht Adminrechte")).toBeDefined();
    expect(item("Vom Profil").getByText("Wirkt nach Neustart")).toBeDefined();
    const change = (title: string) =>
      item(title).getByRole<HTMLButtonElement>("button", { name: "Ändern" });
    expect(change("Vom Profil").disabled).toBe(true);
    expect(change("Spielmodus").disabled).toBe(false);

    fireEvent.click(change("Spielmodus"));
    await waitFor(() => {
      expect(mocked.setMeasure).toHaveBeenCalledWith("a", true);
    });
  });

  it("says when every possible measure is set", async () => {
    mocked.measures.mockResolvedValue(measureList([measure("c", { optimized: true })]));
    await open([]);
    expect(
      screen.getByText("Alle Maßnahmen, die auf diesem PC möglich sind, sind schon gesetzt."),
    ).toBeDefined();
  });

  it.each([
    [true, [["Liste gespeichert.", "ok"]]],
    [false, []],
  ])("saving the list answered %s shows %j", async (written, toasts) => {
    mocked.exportUsage.mockResolvedValue(written);
    const { store } = await open([], [{ tone: "warn", title: "Viel Last", text: "Discord" }]);
    expect(screen.getByText("Viel Last")).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "Liste speichern" }));
    await waitFor(() => {
      expect(mocked.exportUsage).toHaveBeenCalledWith("b1");
    });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(store.shown).toEqual(toasts);
  });
});
