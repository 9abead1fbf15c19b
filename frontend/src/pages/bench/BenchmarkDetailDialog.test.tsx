// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore, withStore } from "../../app/testing";
import type { Benchmark, ChartPoint } from "../../records";
import { profile } from "../profiles/testProfiles";
import { BenchmarkDetailDialog } from "./BenchmarkDetailDialog";
import { benchmark, sample } from "./testBenchmarks";

vi.mock("../../api", () => ({
  api: {
    benchChart: vi.fn(),
    updateBenchmark: vi.fn(),
    processes: vi.fn(),
    autostartEntries: vi.fn(),
    measures: vi.fn(),
  },
}));

const mocked = vi.mocked(api);
const points: ChartPoint[] = [
  [1, 10, 14],
  [2, 11, 19],
];

beforeEach(() => {
  vi.resetAllMocks();
  mocked.benchChart.mockResolvedValue(points);
  mocked.updateBenchmark.mockImplementation((id, name, notes, profileId) =>
    Promise.resolve(benchmark(id, { name: name.trim(), notes, profileId })),
  );
});
afterEach(cleanup);

async function open(run: Benchmark) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  const store = fakeStore({
    profiles: [profile({ id: "p1", name: "Gaming" }), profile({ id: "p2", name: "Leise" })],
  });
  const view = renderWithStore(
    <BenchmarkDetailDialog b={run} onClose={onClose} onSaved={onSaved} />,
    store,
  );
  await waitFor(() => {
    expect(mocked.benchChart).toHaveBeenCalledWith(run.id);
  });
  // Every promise answered so far has been taken in before the next task.
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  return { store, onClose, onSaved, rerender: view.rerender };
}

const nameField = () => screen.getByRole("textbox", { name: "Name" });
const notesField = () => screen.getByRole("textbox", { name: "Notizen" });
const profileField = () => screen.getByRole<HTMLSelectElement>("combobox", { name: "Profil" });
const saveButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Speichern" });
const type = (field: HTMLElement, value: string) => {
  fireEvent.change(field, { target: { value } });
};
const selectedText = () => profileField().selectedOptions[0]?.textContent;

describe("BenchmarkDetailDialog", () => {
  it("keeps a deleted profile selected under its old name until another is picked", async () => {
    await open(benchmark("b1", { profileId: "gone", profileName: "Turnier" }));
    expect(selectedText()).toBe("Turnier (gelöscht)");
    expect(
      within(profileField())
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Keinem Profil", "Gaming", "Leise", "Turnier (gelöscht)"]);

    type(nameField(), "Turnierabend");
    expect(selectedText()).toBe("Turnier (gelöscht)");

    fireEvent.change(profileField(), { target: { value: "p2" } });
    expect(selectedText()).toBe("Leise");
    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(mocked.updateBenchmark).toHaveBeenCalledWith("b1", "Turnierabend", "", "p2");
    });
  });

  it("offers Speichern only for a real change with a name that is more than blanks", async () => {
    await open(benchmark("b1", { name: "Abend", notes: "alt", profileId: "p1" }));
    expect(saveButton().disabled).toBe(true);

    type(nameField(), "   ");
    expect(saveButton().disabled).toBe(true);
    type(notesField(), "neu");
    expect(saveButton().disabled).toBe(true);

    type(nameField(), "Abend");
    expect(saveButton().disabled).toBe(false);
    type(notesField(), "alt");
    expect(saveButton().disabled).toBe(true);

    fireEvent.change(profileField(), { target: { value: "" } });
    expect(saveButton().disabled).toBe(false);
    fireEvent.change(profileField(), { target: { value: "p1" } });
    expect(saveButton().disabled).toBe(true);
  });

  it("saves the name as typed, with no profile as null, then closes and says so", async () => {
    const { store, onClose, onSaved } = await open(benchmark("b1", { profileId: "p1" }));
    type(nameField(), "  Neuer Name ");
    type(notesField(), "Mit neuem Treiber");
    fireEvent.change(profileField(), { target: { value: "" } });
    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(onClose).toHaveBeenCalled();
    });
    expect(mocked.updateBenchmark).toHaveBeenCalledWith(
      "b1",
      "  Neuer Name ",
      "Mit neuem Treiber",
      null,
    );
    expect(onSaved).toHaveBeenCalled();
    expect(store.shown).toEqual([["Messung gespeichert.", "ok"]]);
  });

  it("stays open with the program's text when the save is refused", async () => {
    const refusal = "Der Name muss 1 bis 80 Zeichen lang sein, die Notiz höchstens 2000.";
    mocked.updateBenchmark.mockRejectedValue(refusal);
    const { store, onClose, onSaved } = await open(benchmark("b1"));
    type(nameField(), "x".repeat(81));
    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(store.shown).toEqual([[refusal, "bad"]]);
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(onSaved).not.toHaveBeenCalled();
    expect(nameField()).toHaveProperty("value", "x".repeat(81));
    expect(saveButton().disabled).toBe(false);
  });

  it("starts from the stored fields of whichever run it shows", async () => {
    const { store, rerender } = await open(benchmark("b1", { name: "Erste", notes: "" }));
    type(notesField(), "halb geschrieben");
    const second = benchmark("b2", { name: "Zweite", notes: "Vom Dienstag", profileId: "p2" });
    rerender(
      withStore(<BenchmarkDetailDialog b={second} onClose={vi.fn()} onSaved={vi.fn()} />, store),
    );
    expect(nameField()).toHaveProperty("value", "Zweite");
    expect(notesField()).toHaveProperty("value", "Vom Dienstag");
    expect(selectedText()).toBe("Leise");
    expect(saveButton().disabled).toBe(true);
  });

  it("draws the three charts with their legends and the mean RAM", async () => {
    await open(
      benchmark("b1", {
        samples: [sample(0, { ramGb: 8 }), sample(1, { ramGb: 9, gpuTemp: null })],
      }),
    );
    const section = (title: string) => {
      const found = screen.getByRole("heading", { name: title }).closest("section");
      if (!found) throw new Error(title);
      return within(found);
    };
    await screen.findByRole("heading", { name: "Frametime" });
    expect(section("Frametime").getByText("Mittelwert")).toBeDefined();
    expect(section("Frametime").getByText("Langsamster Frame")).toBeDefined();
    expect(section("Auslastung").getByText("GPU")).toBeDefined();
    expect(section("Auslastung").getByText("RAM im Schnitt 8,5 GB")).toBeDefined();
    expect(section("Temperatur").getByText("CPU")).toBeDefined();
    expect(screen.queryByText(/keinen Verlauf/)).toBeNull();
    // The figures: each row with its value, none for a statistic that is missing.
    expect(screen.getByText("Ø FPS").nextSibling?.textContent).toBe("100,0");
    expect(screen.getByText("Ø Frametime").nextSibling?.textContent).toBe("10,00 ms");
  });

  it.each([
    ["csv", true],
    ["rtss", true],
    ["analysis", false],
  ])("a %s run without chart points says it has no course: %s", async (source, notice) => {
    mocked.benchChart.mockResolvedValue([]);
    await open(benchmark("b1", { source, samples: [] }));
    const text = "Diese Quelle liefert nur die Gesamtwerte, keinen Verlauf.";
    expect(screen.queryByText(text) !== null).toBe(notice);
    expect(screen.queryByRole("heading", { name: "Frametime" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Auslastung" })).toBeNull();
  });

  it("lists the test conditions, or for an import asks to note them", async () => {
    await open(
      benchmark("b1", {
        conditions: {
          os: "Windows 11",
          cpu: "Ryzen 5",
          gpu: "RTX 4060",
          driver: "",
          powerPlan: "Höchstleistung",
          measures: [],
          background: ["Discord 2,0 %"],
          appVersion: "0.12.0",
        },
      }),
    );
    expect(screen.getByText("RTX 4060")).toBeDefined();
    expect(screen.getByText("Keine")).toBeDefined();
    cleanup();

    await open(benchmark("b2", { source: "csv", conditions: null }));
    expect(
      screen.getByText(
        "Beim Import sind die Bedingungen nicht bekannt. Halte sie in den Notizen fest.",
      ),
    ).toBeDefined();
    expect(screen.queryByText("Energieplan")).toBeNull();
  });
});
