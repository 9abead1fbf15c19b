// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, fakeStore, renderWithStore } from "../../app/testing";
import type { Profile, Settings } from "../../records";
import { SettingsView } from "./SettingsView";

vi.mock("../../api", () => ({
  api: {
    backups: vi.fn(),
    createBackup: vi.fn(),
    restoreBackup: vi.fn(),
    muted: vi.fn(),
    unmute: vi.fn(),
    autostart: vi.fn(),
    setAutostart: vi.fn(),
    log: vi.fn(),
    clearLog: vi.fn(),
    exportLog: vi.fn(),
  },
}));
const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  mocked.backups.mockResolvedValue([]);
  mocked.log.mockResolvedValue([]);
  mocked.muted.mockResolvedValue([]);
});
afterEach(cleanup);

function Frame({ start }: { start: string }) {
  const [section, setSection] = useState(start);
  return <SettingsView section={section} setSection={setSection} />;
}
function open(start: string, overrides: Parameters<typeof fakeStore>[0] = {}) {
  const store = fakeStore({
    settings: {
      theme: "dark-violet",
      reduceMotion: false,
      startMinimized: true,
    } as unknown as Settings,
    ...overrides,
  });
  return renderWithStore(<Frame start={start} />, store);
}

describe("SettingsView", () => {
  it("lists the thirteen sections and shows the chosen one", () => {
    open("general");
    const nav = within(screen.getByRole("navigation", { name: "Einstellungsbereiche" }));
    expect(nav.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Allgemein",
      "Design",
      "Profile",
      "Optimierungen",
      "Analyseprogramme",
      "Benchmarks",
      "Overlay",
      "Tastenkürzel",
      "Updates",
      "Benachrichtigungen",
      "Autostart",
      "Datenschutz",
      "Protokolle",
    ]);
    expect(nav.getByRole("button", { name: "Allgemein" }).getAttribute("aria-current")).toBe(
      "page",
    );
    fireEvent.click(nav.getByRole("button", { name: "Benchmarks" }));
    expect(nav.getByRole("button", { name: "Benchmarks" }).getAttribute("aria-current")).toBe(
      "page",
    );
    expect(screen.getByRole("textbox", { name: "Standarddauer" })).toBeDefined();
  });
});

describe("BackupSettings", () => {
  it("keeps the list when a restore is refused", async () => {
    mocked.backups.mockResolvedValue([
      { name: "pelvaro-manuell.db", date: "2026-12-26T10:00:00+01:00", size: 2048 },
    ]);
    mocked.restoreBackup.mockRejectedValue("Bitte zuerst das aktive Profil deaktivieren.");
    const { store } = open("general");
    fireEvent.click(await screen.findByRole("button", { name: "Wiederherstellen" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["Bitte zuerst das aktive Profil deaktivieren.", "bad"]]);
    });
    expect(store.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "Backup wiederherstellen?", danger: true }),
    );
    expect(mocked.restoreBackup).toHaveBeenCalledWith("pelvaro-manuell.db");
    expect(mocked.backups).toHaveBeenCalledTimes(1);
    expect(screen.getByText(/pelvaro-manuell\.db, /)).toBeDefined();
  });

  it("restores nothing when the question is answered no", async () => {
    const { store } = open("general", { confirm: vi.fn(() => Promise.resolve(false)) });
    fireEvent.click(screen.getByRole("button", { name: "Aus Datei wiederherstellen" }));
    await waitFor(() => {
      expect(store.confirm).toHaveBeenCalled();
    });
    expect(mocked.restoreBackup).not.toHaveBeenCalled();
  });
});

describe("ProfileSettings", () => {
  it("names deleted profiles and asks again for every game of a profile at once", async () => {
    const profiles = [{ id: "p1", name: "Shooter" }] as Profile[];
    mocked.muted
      .mockResolvedValueOnce([
        ["cs2.exe", "p1"],
        ["valorant.exe", "p1"],
        ["old.exe", "gone"],
      ])
      .mockResolvedValueOnce([["old.exe", "gone"]]);
    mocked.unmute.mockResolvedValue(2);
    const { store } = open("profiles", { profiles });
    await screen.findByText("cs2.exe");
    expect(screen.getAllByText("für Shooter")).toHaveLength(2);
    expect(screen.getByText("für ein gelöschtes Profil")).toBeDefined();
    fireEvent.click(screen.getAllByRole("button", { name: "Wieder fragen" })[1] as HTMLElement);
    await waitFor(() => {
      expect(screen.queryByText("cs2.exe")).toBeNull();
    });
    expect(mocked.unmute).toHaveBeenCalledWith("p1");
    expect(screen.queryByText("valorant.exe")).toBeNull();
    expect(store.shown).toEqual([["Es wird wieder gefragt.", "ok"]]);
  });
});

describe("AutostartSettings", () => {
  it("disables 'Minimiert starten' until autostart is known to be on and keeps its value", async () => {
    const answer = deferred<boolean>();
    mocked.autostart.mockReturnValueOnce(answer.promise).mockResolvedValue(true);
    mocked.setAutostart.mockResolvedValue(null);
    open("autostart");
    const minimised = screen.getByRole("switch", { name: "Minimiert starten" });
    expect(screen.getByLabelText("Lädt")).toBeDefined();
    expect(minimised.hasAttribute("disabled")).toBe(true);
    answer.resolve(false);
    const toggle = await screen.findByRole("switch", { name: "Mit Windows starten" });
    expect(minimised.hasAttribute("disabled")).toBe(true);
    expect(minimised.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await waitFor(() => {
      expect(minimised.hasAttribute("disabled")).toBe(false);
    });
    expect(mocked.setAutostart).toHaveBeenCalledWith(true);
    expect(mocked.autostart).toHaveBeenCalledTimes(2);
  });

  it("shows the state read again after a failed change", async () => {
    mocked.autostart.mockResolvedValue(false);
    mocked.setAutostart.mockRejectedValue("Autostart konnte nicht geändert werden: gesperrt");
    const { store } = open("autostart");
    const toggle = await screen.findByRole("switch", { name: "Mit Windows starten" });
    fireEvent.click(toggle);
    await waitFor(() => {
      expect(mocked.autostart).toHaveBeenCalledTimes(2);
    });
    expect(store.shown).toEqual([["Autostart konnte nicht geändert werden: gesperrt", "bad"]]);
    expect(
      screen.getByRole("switch", { name: "Mit Windows starten" }).getAttribute("aria-checked"),
    ).toBe("false");
  });
});

describe("LogSettings", () => {
  it("loads again on every keystroke and level, and shows each level's badge", async () => {
    mocked.log.mockResolvedValue([
      { id: 2, at: "2026-12-26T10:00:00+01:00", level: "warn", area: "loop", message: "Langsam" },
      { id: 1, at: "2026-12-26T09:00:00+01:00", level: "trace", area: "app", message: "Start" },
    ]);
    open("logs");
    await screen.findByText("Langsam");
    expect(mocked.log).toHaveBeenLastCalledWith(null, "");
    expect(screen.getByText("Warnung")).toBeDefined();
    expect(screen.getByText("trace")).toBeDefined();
    const search = screen.getByRole("searchbox", { name: "Protokoll durchsuchen" });
    fireEvent.change(search, { target: { value: "l" } });
    fireEvent.change(search, { target: { value: "la" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Stufe" }), {
      target: { value: "warn" },
    });
    await waitFor(() => {
      expect(mocked.log).toHaveBeenLastCalledWith("warn", "la");
    });
    expect(mocked.log.mock.calls).toEqual([
      [null, ""],
      [null, "l"],
      [null, "la"],
      ["warn", "la"],
    ]);
  });

  it("shows the empty state when nothing matches", async () => {
    open("logs");
    expect(await screen.findByText("Keine Einträge")).toBeDefined();
  });
});
