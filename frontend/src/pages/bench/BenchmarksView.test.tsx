// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, fakeStore, renderWithStore } from "../../app/testing";
import type { EventHandler } from "../../ipc/transport";
import type { Benchmark, BenchStatus, Settings } from "../../records";
import { snapshot } from "../dashboard/testSnapshot";
import { process, profile } from "../profiles/testProfiles";
import { BenchmarkRunCard } from "./BenchmarkRunCard";
import { BenchmarksView } from "./BenchmarksView";
import { SystemAnalysisCard } from "./SystemAnalysisCard";
import { benchmark } from "./testBenchmarks";

vi.mock("../../api", () => ({
  api: {
    benchmarks: vi.fn(),
    benchStatus: vi.fn(),
    benchStart: vi.fn(),
    benchStop: vi.fn(),
    deleteBenchmark: vi.fn(),
    importBenchmark: vi.fn(),
    tools: vi.fn(),
    processes: vi.fn(),
  },
}));
const listeners = new Map<string, EventHandler>();
vi.mock("../../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    listeners.set(event, handler);
    return () => {
      listeners.delete(event);
    };
  },
}));
// The other parts of the page show what they were handed, whatever they draw of it.
vi.mock("./BenchmarkDetailDialog", () => ({
  BenchmarkDetailDialog: ({ b }: { b: Benchmark }) => <div data-testid="detail">{b.id}</div>,
}));
vi.mock("./CompareRunsView", () => ({
  CompareRunsView: ({ list }: { list: Benchmark[] }) => (
    <div data-testid="compare-runs">{list.map((b) => b.id).join(",")}</div>
  ),
}));
vi.mock("./CompareProfilesView", () => ({
  CompareProfilesView: ({ list }: { list: Benchmark[] }) => (
    <div data-testid="compare-profiles">{list.map((b) => b.id).join(",")}</div>
  ),
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  listeners.clear();
  mocked.benchmarks.mockResolvedValue([]);
  mocked.benchStatus.mockResolvedValue(null);
  mocked.benchStop.mockResolvedValue(null);
  mocked.tools.mockResolvedValue([]);
  mocked.processes.mockResolvedValue([]);
});
afterEach(cleanup);

function emit(event: string, payload: unknown) {
  act(() => {
    listeners.get(event)?.(payload);
  });
}

function status(fields: Partial<BenchStatus> = {}): BenchStatus {
  return {
    phase: "recording",
    game: "Shooter",
    source: "rtss",
    elapsed: 12.6,
    total: 60,
    fps: null,
    frames: 0,
    ...fields,
  };
}

const overlay = { enabled: false, onlyInGame: true, fontSize: 14 };

const store = (fields: Parameters<typeof fakeStore>[0] = {}) =>
  fakeStore({
    profiles: [profile({ games: [{ name: "Shooter", exe: "shooter.exe" }] })],
    settings: { benchmarkSeconds: 60, benchmarkDelaySeconds: 10, overlay } as unknown as Settings,
    ...fields,
  });

describe("the live card", () => {
  it.each([
    [
      status({ phase: "waiting", elapsed: 3, total: 10 }),
      "Shooter wird gemessen",
      "Startverzögerung",
      "3 von 10 s",
      "Wartet auf Frames.",
      ["Jetzt beginnen", "Verwerfen"],
    ],
    [
      status({ fps: 143.6, frames: 1800 }),
      "Shooter wird gemessen",
      "Aufzeichnung läuft",
      "12 von 60 s",
      "144 FPS, 1.800 Frames",
      ["Beenden und speichern", "Verwerfen"],
    ],
    [
      status({ source: "presentmon" }),
      "Shooter wird gemessen",
      "Aufzeichnung läuft",
      "12 von 60 s",
      "PresentMon liefert die Werte am Ende der Messung.",
      ["Verwerfen"],
    ],
    [
      status({ source: "analysis", game: "System" }),
      "System wird analysiert",
      "Aufzeichnung läuft",
      "12 von 60 s",
      "Nutze den PC währenddessen so, wie du ihn beim Spielen nutzt.",
      ["Beenden und speichern", "Verwerfen"],
    ],
    [
      status({ phase: "saving", fps: 100, frames: 6000, elapsed: 60 }),
      "Shooter wird gemessen",
      "Wird ausgewertet …",
      "60 von 60 s",
      "100 FPS, 6.000 Frames",
      [],
    ],
  ])("%#: %s", (s, title, phase, progress, line, buttons) => {
    renderWithStore(<BenchmarkRunCard status={s} go={vi.fn()} />, store());
    const card = within(
      screen.getByRole("heading", { name: title }).closest("section") as HTMLElement,
    );
    expect(card.getByText(phase)).toBeTruthy();
    expect(card.getByText(progress)).toBeTruthy();
    expect(card.getByText(line)).toBeTruthy();
    expect(card.queryAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
    const percent = Math.round((100 * s.elapsed) / s.total);
    expect(card.getByRole("meter", { name: "Fortschritt" }).getAttribute("aria-valuenow")).toBe(
      String(percent),
    );
  });

  it("asks before discarding and stops the run only on yes", async () => {
    const fake = store();
    const confirm = vi.mocked(fake.confirm);
    confirm.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    renderWithStore(<BenchmarkRunCard status={status()} go={vi.fn()} />, fake);

    fireEvent.click(screen.getByRole("button", { name: "Verwerfen" }));
    await waitFor(() => {
      expect(confirm).toHaveBeenCalledWith({
        title: "Messung verwerfen?",
        text: "Die laufende Messung wird nicht gespeichert.",
        yes: "Verwerfen",
        danger: true,
      });
    });
    await act(() => Promise.resolve());
    expect(mocked.benchStop).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole("button", { name: "Verwerfen" }));
    await waitFor(() => {
      expect(mocked.benchStop).toHaveBeenCalledWith(true);
    });
    expect(mocked.benchStop).toHaveBeenCalledTimes(1);
  });

  it("stops and saves without asking", async () => {
    const fake = store();
    renderWithStore(<BenchmarkRunCard status={status()} go={vi.fn()} />, fake);
    fireEvent.click(screen.getByRole("button", { name: "Beenden und speichern" }));
    await waitFor(() => {
      expect(mocked.benchStop).toHaveBeenCalledWith(false);
    });
    expect(fake.confirm).not.toHaveBeenCalled();
  });
});

describe("the start card", () => {
  it("without RTSS and PresentMon offers no start and names MSI Afterburner", async () => {
    renderWithStore(<BenchmarkRunCard status={null} go={vi.fn()} />, store());
    await waitFor(() => {
      expect(mocked.tools).toHaveBeenCalled();
    });
    expect(
      screen.getByRole("option", { name: "RivaTuner Statistics Server (läuft nicht)" }),
    ).toBeTruthy();
    expect(screen.queryByRole("option", { name: "PresentMon (Adminrechte)" })).toBeNull();
    expect(screen.getByRole("button", { name: "Messung starten" }).hasAttribute("disabled")).toBe(
      true,
    );
    expect(
      screen.getByText(
        "Starte MSI Afterburner oder RivaTuner Statistics Server, damit Frametimes verfügbar sind.",
      ),
    ).toBeTruthy();
  });

  it("with RTSS running starts the first game with the form's values", async () => {
    mocked.tools.mockResolvedValue([
      { id: "afterburner", name: "MSI", installed: true, running: true },
    ]);
    mocked.benchStart.mockResolvedValue(null);
    renderWithStore(<BenchmarkRunCard status={null} go={vi.fn()} />, store());
    await screen.findByRole("option", { name: "RivaTuner Statistics Server" });
    const seconds = screen.getByRole("textbox", { name: "Dauer" });
    fireEvent.change(seconds, { target: { value: "5" } });
    fireEvent.blur(seconds);
    fireEvent.click(screen.getByRole("button", { name: "Messung starten" }));
    await waitFor(() => {
      expect(mocked.benchStart).toHaveBeenCalledWith("shooter.exe", "Shooter", "rtss", 10, 10);
    });
  });
});

describe("BenchmarksView", () => {
  it("opens the new run's detail once the reloaded list holds it", async () => {
    const view = renderWithStore(<BenchmarksView go={vi.fn()} />, store());
    await screen.findByText("Noch keine Messungen");
    emit("bench-status", status());
    expect(screen.getByRole("heading", { name: "Shooter wird gemessen" })).toBeTruthy();

    const reloaded = deferred<Benchmark[]>();
    mocked.benchmarks.mockReturnValueOnce(reloaded.promise);
    emit("bench-done", benchmark("r9"));
    expect(view.store.shown).toEqual([["Messung gespeichert.", "ok"]]);
    expect(screen.queryByRole("heading", { name: "Shooter wird gemessen" })).toBeNull();
    expect(screen.queryByTestId("detail")).toBeNull();

    await act(async () => {
      reloaded.resolve([benchmark("r9"), benchmark("r1")]);
      await reloaded.promise;
    });
    expect((await screen.findByTestId("detail")).textContent).toBe("r9");
  });

  it("clears the live card on bench-error and shows the text as a bad toast", async () => {
    const view = renderWithStore(<BenchmarksView go={vi.fn()} />, store());
    mocked.benchStatus.mockResolvedValue(status());
    emit("bench-status", status());
    await screen.findByRole("heading", { name: "Shooter wird gemessen" });
    emit("bench-error", "Die Messung wurde verworfen.");
    expect(view.store.shown).toEqual([["Die Messung wurde verworfen.", "bad"]]);
    expect(screen.getByRole("heading", { name: "Neue Messung" })).toBeTruthy();
  });

  it.each([
    [0, []],
    [1, [["1 Messung importiert.", "ok"]]],
    [3, [["3 Messungen importiert.", "ok"]]],
  ])("an import of %i runs toasts %j", async (count, toasts) => {
    mocked.importBenchmark.mockResolvedValue(count);
    const view = renderWithStore(<BenchmarksView go={vi.fn()} />, store());
    await screen.findByText("Noch keine Messungen");
    fireEvent.click(screen.getByRole("button", { name: "Importieren" }));
    await waitFor(() => {
      expect(screen.getByRole("button", { name: "Importieren" }).hasAttribute("disabled")).toBe(
        false,
      );
    });
    await waitFor(() => {
      expect(mocked.benchmarks).toHaveBeenCalledTimes(count > 0 ? 2 : 1);
    });
    expect(view.store.shown).toEqual(toasts);
  });

  it("lists every run but hands the comparisons none of the analyses", async () => {
    mocked.benchmarks.mockResolvedValue([
      benchmark("a1", { source: "analysis", name: "Analyse System" }),
      benchmark("r1", {
        source: "csv",
        profileName: "Gaming",
        stats: { ...benchmark("x").stats, frametimeAvg: null },
      }),
    ]);
    renderWithStore(<BenchmarksView go={vi.fn()} />, store());
    const rows = await screen.findAllByTestId("bench-row");
    expect(rows.map((row) => row.textContent)).toEqual([
      expect.stringContaining("Analyse System") as string,
      expect.stringContaining("CSV-Import") as string,
    ]);
    expect(within(rows[0] as HTMLElement).getByText("Keines")).toBeTruthy();
    expect(within(rows[1] as HTMLElement).getByText("Gaming")).toBeTruthy();
    expect(within(rows[1] as HTMLElement).getByText("–")).toBeTruthy();

    fireEvent.click(screen.getByRole("tab", { name: "Messungen vergleichen" }));
    expect(screen.getByTestId("compare-runs").textContent).toBe("r1");
    fireEvent.click(screen.getByRole("tab", { name: "Profile vergleichen" }));
    expect(screen.getByTestId("compare-profiles").textContent).toBe("r1");
  });

  it("deletes a run only after it was confirmed", async () => {
    mocked.benchmarks.mockResolvedValue([benchmark("r1")]);
    mocked.deleteBenchmark.mockResolvedValue(null);
    const fake = store();
    vi.mocked(fake.confirm).mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    renderWithStore(<BenchmarksView go={vi.fn()} />, fake);
    const remove = await screen.findByRole("button", { name: "Messung r1 löschen" });
    fireEvent.click(remove);
    await waitFor(() => {
      expect(fake.confirm).toHaveBeenCalledWith({
        title: "Messung löschen?",
        text: "„Messung r1“ wird dauerhaft gelöscht.",
        yes: "Löschen",
        danger: true,
      });
    });
    expect(mocked.deleteBenchmark).not.toHaveBeenCalled();
    fireEvent.click(remove);
    await waitFor(() => {
      expect(fake.shown).toEqual([["Messung gelöscht.", "ok"]]);
    });
    expect(mocked.deleteBenchmark).toHaveBeenCalledWith("r1");
    expect(mocked.benchmarks).toHaveBeenCalledTimes(2);
  });
});

describe("SystemAnalysisCard", () => {
  it("waits for a snapshot, then analyses the running game with the chosen seconds", async () => {
    mocked.processes.mockResolvedValue([process("SHOOTER.EXE")]);
    mocked.benchStart.mockResolvedValue(null);
    const go = vi.fn();
    const fake = store();
    renderWithStore(<SystemAnalysisCard go={go} />, fake);
    await screen.findByText(/Shooter läuft und wird mit ausgewertet\.$/);
    const start = screen.getByRole("button", { name: "System analysieren" });
    expect(start.hasAttribute("disabled")).toBe(true);

    act(() => {
      fake.live.push(snapshot());
    });
    fireEvent.change(screen.getByRole("combobox", { name: "Dauer der Analyse" }), {
      target: { value: "15" },
    });
    fireEvent.click(start);
    await waitFor(() => {
      expect(mocked.benchStart).toHaveBeenCalledWith("shooter.exe", "Shooter", "analysis", 15, 0);
    });

    fireEvent.click(screen.getByRole("switch", { name: "Overlay anzeigen" }));
    expect(fake.patch).toHaveBeenCalledWith({ overlay: { ...overlay, enabled: true } });
    fireEvent.click(screen.getByRole("button", { name: "Tastenkürzel" }));
    expect(go).toHaveBeenCalledWith("settings", "hotkeys");
  });

  it("without a running game analyses the system", async () => {
    mocked.benchStart.mockResolvedValue(null);
    renderWithStore(<SystemAnalysisCard go={vi.fn()} />, store({ snapshot: snapshot() }));
    await screen.findByText(/Am aussagekräftigsten ist sie, während ein Spiel läuft\.$/);
    fireEvent.click(screen.getByRole("button", { name: "System analysieren" }));
    await waitFor(() => {
      expect(mocked.benchStart).toHaveBeenCalledWith("", "System", "analysis", 30, 0);
    });
  });
});
