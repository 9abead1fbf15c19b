// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { Benchmark } from "../../records";
import { CompareProfilesView } from "./CompareProfilesView";
import { CompareRunsView } from "./CompareRunsView";
import { benchmark, sample, stats } from "./testBenchmarks";

afterEach(cleanup);

const threeRuns = "Ein einzelner Lauf schwankt um einige Prozent.";
const twoGames = "Die Messungen stammen aus verschiedenen Spielen.";

/** The comparison table as texts, header first; the last column's colour class beside it. */
function table() {
  return within(screen.getByRole("table"))
    .getAllByRole("row")
    .map((row) => [...row.children].map((cell) => cell.textContent));
}

function differenceCell(label: string) {
  const row = within(screen.getByRole("table"))
    .getAllByRole("row")
    .find((r) => r.firstElementChild?.textContent === label);
  const cell = row?.lastElementChild;
  if (!cell) throw new Error(`no row ${label}`);
  return cell;
}

function selected(label: string): string {
  const select = screen.getByRole<HTMLSelectElement>("combobox", { name: label });
  return select.selectedOptions[0]?.textContent ?? "";
}

describe("CompareRunsView", () => {
  const newer = benchmark("n", {
    name: "Neu",
    profileName: "Gaming",
    stats: stats({ avgFps: 95, frametimeAvg: 9.5, low01: null }),
    samples: [sample(0, { cpu: 40, gpuTemp: null }), sample(1, { cpu: 60, gpuTemp: null })],
  });
  const older = benchmark("o", {
    name: "Alt",
    stats: stats({ avgFps: 100, frametimeAvg: 10, low01: null }),
    samples: [sample(0, { cpu: 30, gpuTemp: null })],
  });

  it("asks for a second run while there is only one", () => {
    render(<CompareRunsView list={[newer]} />);
    expect(
      screen.getByText("Für einen Vergleich brauchst du mindestens zwei Messungen."),
    ).toBeDefined();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("sets the newest run against the one before, coloured where it got better or worse", () => {
    render(<CompareRunsView list={[newer, older]} />);
    expect(selected("A (Ausgangswert)")).toBe("Alt");
    expect(selected("B")).toBe("Neu, Gaming");
    // One run a side: the notice about three runs; one game: no warning.
    expect(screen.getByText(threeRuns, { exact: false })).toBeDefined();
    expect(screen.queryByText(twoGames, { exact: false })).toBeNull();
    const chart = screen.getByRole("heading", { name: "FPS im Vergleich" }).closest("section");
    expect(
      within(chart as HTMLElement)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Alt", "Neu"]);

    const rows = table();
    expect(rows[0]).toEqual(["Wert", "Alt", "Neu", "Unterschied"]);
    expect(rows).toContainEqual(["Ø FPS", "100,0", "95,0", "-5,0 %"]);
    expect(rows).toContainEqual(["Ø Frametime", "10,00 ms", "9,50 ms", "-5,0 %"]);
    expect(rows).toContainEqual(["CPU-Last", "30 %", "50 %", "+66,7 %"]);
    expect(rows).toContainEqual(["RAM", "8,0 GB", "8,0 GB", "0,0 %"]);
    // Neither run has these.
    expect(rows.map((r) => r[0])).not.toContain("0,1 % Low");
    expect(rows.map((r) => r[0])).not.toContain("GPU-Temperatur");
    expect(differenceCell("Ø FPS").className).toContain("text-bad");
    expect(differenceCell("Ø Frametime").className).toContain("text-ok");
    expect(differenceCell("CPU-Last").className).not.toMatch(/text-(ok|bad)/);
  });

  it("follows the choices, falls back to the newest run and starts anew when shown again", () => {
    const oldest = benchmark("x", { name: "Ältest" });
    const view = render(<CompareRunsView list={[newer, older, oldest]} />);
    fireEvent.change(screen.getByRole("combobox", { name: "A (Ausgangswert)" }), {
      target: { value: "x" },
    });
    expect(table()[0]).toEqual(["Wert", "Ältest", "Neu", "Unterschied"]);

    view.rerender(<CompareRunsView list={[newer, older]} />);
    expect(table()[0]).toEqual(["Wert", "Neu", "Neu", "Unterschied"]);

    view.unmount();
    render(<CompareRunsView list={[newer, older, oldest]} />);
    expect(table()[0]).toEqual(["Wert", "Alt", "Neu", "Unterschied"]);
  });

  it("warns when the runs come from different games", () => {
    render(<CompareRunsView list={[newer, { ...older, game: "Anderes Spiel" }]} />);
    expect(screen.getByText(twoGames, { exact: false })).toBeDefined();
  });
});

describe("CompareProfilesView", () => {
  const run = (id: string, profileName: string | null, fields: Partial<Benchmark> = {}) =>
    benchmark(id, { profileName, profileId: profileName, ...fields });

  it("asks for runs of a second profile while all runs have the same one", () => {
    render(<CompareProfilesView list={[run("1", "Gaming"), run("2", "Gaming")]} />);
    expect(
      screen.getByText(
        "Dafür brauchst du Messungen mit zwei verschiedenen Profilen oder mit und ohne Profil. Die Zuordnung kannst du in jeder Messung ändern.",
      ),
    ).toBeDefined();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("sets the runs without a profile against the first profile, averaged over each side", () => {
    const list = [
      run("1", "Gaming", { stats: stats({ avgFps: 110 }) }),
      run("2", null, { stats: stats({ avgFps: 90 }) }),
      run("3", "Streaming"),
      run("4", "Gaming", { stats: stats({ avgFps: 130 }) }),
      run("5", null, { stats: stats({ avgFps: 100 }) }),
      run("6", "Gaming", { stats: stats({ avgFps: 120 }) }),
      run("7", null, { stats: stats({ avgFps: 110 }) }),
    ];
    render(<CompareProfilesView list={list} />);
    expect(selected("A (Ausgangswert)")).toBe("Ohne Profil (3 Messungen)");
    expect(selected("B")).toBe("Gaming (3 Messungen)");
    const options = screen.getByRole("combobox", { name: "B" }).querySelectorAll("option");
    expect([...options].map((o) => o.textContent)).toEqual([
      "Gaming (3 Messungen)",
      "Ohne Profil (3 Messungen)",
      "Streaming (1 Messungen)",
    ]);
    // Three runs a side: no notice; the means are over each side's runs.
    expect(screen.queryByText(threeRuns, { exact: false })).toBeNull();
    expect(table()[0]).toEqual(["Wert", "Ohne Profil", "Gaming", "Unterschied"]);
    expect(table()).toContainEqual(["Ø FPS", "100,0", "120,0", "+20,0 %"]);
    expect(differenceCell("Ø FPS").className).toContain("text-ok");

    fireEvent.change(screen.getByRole("combobox", { name: "B" }), {
      target: { value: "Streaming" },
    });
    expect(table()[0]).toEqual(["Wert", "Ohne Profil", "Streaming", "Unterschied"]);
    expect(screen.getByText(threeRuns, { exact: false })).toBeDefined();
  });
});
