// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, renderWithStore } from "../../app/testing";
import { OptimizationsView } from "./OptimizationsView";
import { autostartEntry, measure, measureList } from "./testMeasures";

vi.mock("../../api", () => ({
  api: { measures: vi.fn(), autostartEntries: vi.fn(), setMeasure: vi.fn(), resolveItem: vi.fn() },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  mocked.autostartEntries.mockResolvedValue([]);
  mocked.setMeasure.mockResolvedValue("");
});
afterEach(cleanup);

async function open(...measures: Parameters<typeof measureList>[0]) {
  mocked.measures.mockResolvedValue(measureList(measures));
  const view = renderWithStore(<OptimizationsView />);
  await screen.findByRole("heading", { name: "Optimierungen" });
  return view;
}

function card(title: string): HTMLElement {
  const section = screen.getByRole("heading", { name: title }).closest("section");
  if (!section) throw new Error(`no card for ${title}`);
  return section;
}
const tab = (label: string) => {
  fireEvent.click(screen.getByRole("tab", { name: label }));
};

describe("OptimizationsView", () => {
  it("shows only a spinner until the measures arrive, then the windows tab", async () => {
    const list = deferred<ReturnType<typeof measureList>>();
    mocked.measures.mockReturnValue(list.promise);
    renderWithStore(<OptimizationsView />);
    expect(screen.getByLabelText("Lädt")).toBeDefined();
    expect(screen.queryByRole("heading")).toBeNull();
    list.resolve(measureList([measure("a", { title: "Transparenz" })]));
    await screen.findByRole("heading", { name: "Optimierungen" });
    expect(screen.getByRole("tab", { name: "Windows" }).getAttribute("aria-selected")).toBe("true");
    expect(screen.getAllByRole("tab")).toHaveLength(14);
    expect(screen.getByRole("switch", { name: "Transparenz" })).toBeDefined();
  });

  it("disables the switch of a value set before the program and explains why", async () => {
    await open(
      measure("before", { title: "Schon so", optimized: true }),
      measure("profile", {
        title: "Vom Profil",
        optimized: true,
        changed: true,
        byProfile: true,
        profiles: ["Gaming", "Streaming"],
      }),
      measure("gone", { title: "Weg", current: "", unavailable: "Kein Treiber." }),
    );
    const before = within(card("Schon so"));
    expect(before.getByRole("switch").hasAttribute("disabled")).toBe(true);
    expect(before.getByText(/war schon vor Pelvaro so eingestellt/)).toBeDefined();
    expect(before.getByText("Keinem")).toBeDefined();

    const profile = within(card("Vom Profil"));
    expect(profile.getByRole("switch").hasAttribute("disabled")).toBe(true);
    expect(
      profile.getByRole("button", { name: "Rückgängig machen" }).hasAttribute("disabled"),
    ).toBe(true);
    expect(profile.getByText("Durch aktives Profil gesetzt")).toBeDefined();
    expect(profile.getByText("Gaming, Streaming")).toBeDefined();
    expect(profile.queryByText(/war schon vor Pelvaro/)).toBeNull();

    const gone = within(card("Weg"));
    expect(gone.getByRole("switch").hasAttribute("disabled")).toBe(true);
    expect(gone.getByText("Nicht verfügbar: Kein Treiber.")).toBeDefined();
  });

  it("explains empty categories and shows the gpu measure under its vendor", async () => {
    await open(measure("gpu.pref", { title: "Grafikvorgabe", category: "nvidia" }));
    tab("RAM");
    expect(screen.getByText(/„RAM-Cleaner“ und geänderte Auslagerungsdateien/)).toBeDefined();
    tab("Netzwerk");
    expect(
      screen.getByText(
        "Für diese Kategorie gibt es auf diesem PC keine Maßnahme, die Pelvaro für sinnvoll und sicher hält.",
      ),
    ).toBeDefined();
    tab("AMD");
    expect(screen.getByText("Es ist keine AMD-Grafikkarte eingebaut.")).toBeDefined();
    tab("NVIDIA");
    expect(screen.getByRole("switch", { name: "Grafikvorgabe" })).toBeDefined();
  });

  it("switches a measure on after the question and reloads both lists", async () => {
    const { store } = await open(
      measure("m1", { title: "Spielmodus", current: "Aus", recommended: "Ein", admin: true }),
    );
    fireEvent.click(screen.getByRole("switch", { name: "Spielmodus" }));
    await waitFor(() => {
      expect(mocked.setMeasure).toHaveBeenCalledWith("m1", true);
    });
    expect(store.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Spielmodus: jetzt ändern?", yes: "Ändern" }),
    );
    await waitFor(() => {
      expect(mocked.measures).toHaveBeenCalledTimes(2);
    });
    expect(mocked.autostartEntries).toHaveBeenCalledTimes(2);
    expect(store.shown).toEqual([["Geändert und geprüft.", "ok"]]);
  });

  it("undoes the program's own change without asking and shows a refusal as an error", async () => {
    const { store } = await open(measure("m2", { title: "Maus", optimized: true, changed: true }));
    mocked.setMeasure.mockRejectedValue("Diese Maßnahme gehört gerade zum aktiven Profil.");
    fireEvent.click(screen.getByRole("button", { name: "Rückgängig machen" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["Diese Maßnahme gehört gerade zum aktiven Profil.", "bad"]]);
    });
    expect(mocked.setMeasure).toHaveBeenCalledWith("m2", false);
    expect(store.confirm).not.toHaveBeenCalled();
    await waitFor(() => {
      expect(mocked.measures).toHaveBeenCalledTimes(2);
    });
  });

  it("answers an open decision either way and reloads the measures without a toast", async () => {
    const { store } = await open(
      measure("m3", {
        title: "Dienst",
        changed: true,
        open: [42, "Der Wert wurde inzwischen geändert."],
      }),
    );
    const decision = within(card("Dienst"));
    expect(decision.getByText("Der Wert wurde inzwischen geändert.")).toBeDefined();
    expect(decision.queryByRole("button", { name: "Rückgängig machen" })).toBeNull();
    mocked.resolveItem.mockResolvedValue({ session: {}, items: [] } as never);

    fireEvent.click(decision.getByRole("button", { name: "Ursprünglichen Wert setzen" }));
    await waitFor(() => {
      expect(mocked.measures).toHaveBeenCalledTimes(2);
    });
    fireEvent.click(decision.getByRole("button", { name: "Aktuellen Wert behalten" }));
    await waitFor(() => {
      expect(mocked.measures).toHaveBeenCalledTimes(3);
    });
    expect(mocked.resolveItem.mock.calls).toEqual([
      [42, true],
      [42, false],
    ]);
    expect(store.shown).toEqual([]);
  });
});

describe("AutostartList", () => {
  it("switches autostart off as the optimisation and on again as its undo", async () => {
    mocked.autostartEntries.mockResolvedValue([
      autostartEntry("Discord"),
      autostartEntry("Spotify", { enabled: false, changed: true, admin: true }),
      autostartEntry("Defender", { locked: "Von Windows geschützt." }),
      autostartEntry("Teams", { enabled: false }),
    ]);
    const { store } = await open();
    tab("Autostart");
    await screen.findByText("Discord");
    expect(screen.getByText("Von Windows geschützt.")).toBeDefined();
    expect(screen.getByText("Geschützt")).toBeDefined();
    expect(screen.getByText("War schon vorher aus. Einschalten im Task-Manager.")).toBeDefined();
    expect(screen.getByText("Von Pelvaro abgeschaltet")).toBeDefined();
    expect(screen.getAllByRole("switch").map((s) => s.getAttribute("aria-label"))).toEqual([
      "Discord mit Windows starten",
      "Spotify mit Windows starten",
    ]);

    const discord = screen.getByRole("switch", { name: "Discord mit Windows starten" });
    expect(discord.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(discord);
    await waitFor(() => {
      expect(mocked.setMeasure).toHaveBeenCalledWith("autostart:hkcu_run:Discord", true);
    });
    expect(store.confirm).toHaveBeenLastCalledWith(
      expect.objectContaining({ title: "Discord: jetzt ändern?", yes: "Ändern" }),
    );

    const spotify = await screen.findByRole("switch", { name: "Spotify mit Windows starten" });
    fireEvent.click(spotify);
    await waitFor(() => {
      expect(mocked.setMeasure).toHaveBeenCalledWith("autostart:hkcu_run:Spotify", false);
    });
    expect(store.confirm).toHaveBeenLastCalledWith(
      expect.objectContaining({ title: "Spotify abschalten?", yes: "Abschalten" }),
    );
  });
});
