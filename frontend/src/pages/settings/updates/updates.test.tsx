// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../../api";
import { fakeStore, renderWithStore, report } from "../../../app/testing";
import type { Compatibility, MeasureStatus } from "../../../records";
import { autostartEntry, measure, measureList } from "../../optimize/testMeasures";
import { UninstallDialog } from "./UninstallDialog";
import { collectProgramChanges, installAllowed } from "./updateRules";

vi.mock("../../../api", () => ({
  api: {
    measures: vi.fn(),
    autostartEntries: vi.fn(),
    setMeasure: vi.fn(),
    uninstall: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  mocked.autostartEntries.mockResolvedValue([]);
  mocked.setMeasure.mockResolvedValue("");
  mocked.uninstall.mockResolvedValue(null);
});
afterEach(cleanup);

describe("installAllowed", () => {
  const ok: Compatibility = { kind: "ok" };
  const backup: Compatibility = { kind: "backup", file: "b.db", date: "2026-12-01T10:00:00Z" };
  const blocked: Compatibility = { kind: "blocked", reason: "Zu alt." };
  it.each<[string, Compatibility | undefined, boolean, boolean, boolean]>([
    ["ok", ok, false, false, true],
    ["not yet checked", undefined, true, false, false],
    ["backup without the tick", backup, false, false, false],
    ["backup with the tick", backup, true, false, true],
    ["blocked, even ticked", blocked, true, false, false],
    ["ok while a profile is active", ok, false, true, false],
    ["backup ticked while a profile is active", backup, true, true, false],
  ])("%s", (_name, compatibility, ticked, profileActive, allowed) => {
    expect(installAllowed(compatibility, ticked, profileActive)).toBe(allowed);
  });
});

describe("collectProgramChanges", () => {
  it("lists changed measures, then changed autostart entries", async () => {
    mocked.measures.mockResolvedValue(
      measureList([
        measure("a", { title: "Transparenz", changed: true }),
        measure("b", { title: "Unverändert" }),
        measure("c", { title: "Spielmodus", changed: true }),
      ]),
    );
    mocked.autostartEntries.mockResolvedValue([
      autostartEntry("Updater", { id: "autostart:run:Updater", changed: true }),
      autostartEntry("Chat"),
    ]);
    expect(await collectProgramChanges()).toEqual([
      { id: "a", title: "Transparenz" },
      { id: "c", title: "Spielmodus" },
      { id: "autostart:run:Updater", title: "Autostart: Updater" },
    ]);
  });
});

describe("UninstallDialog", () => {
  const changed = (ids: string[]) => measureList(ids.map((id) => measure(id, { changed: true })));
  function changesInTurn(...lists: MeasureStatus[][]) {
    for (const list of lists) mocked.measures.mockResolvedValueOnce(measureList(list));
  }

  async function open(store = fakeStore()) {
    const view = renderWithStore(<UninstallDialog onClose={vi.fn()} />, store);
    await screen.findByText("Maßnahme a");
    return view;
  }
  const start = () => {
    fireEvent.click(screen.getByRole("button", { name: "Deinstallieren" }));
  };

  it("undoes every change in order, then uninstalls", async () => {
    changesInTurn([measure("a", { changed: true }), measure("b", { changed: true })], [], []);
    await open();
    start();
    await waitFor(() => {
      expect(mocked.uninstall).toHaveBeenCalledWith(false);
    });
    expect(mocked.setMeasure.mock.calls).toEqual([
      ["a", false],
      ["b", false],
    ]);
  });

  it("uninstalls nothing when a change is left and shows what is left", async () => {
    changesInTurn(
      [measure("a", { changed: true }), measure("b", { changed: true })],
      [measure("b", { changed: true })],
      [measure("b", { changed: true })],
    );
    await open();
    start();
    await screen.findByText(/^Nicht alle Änderungen ließen sich zurücksetzen\./);
    expect(mocked.uninstall).not.toHaveBeenCalled();
    await waitFor(() => {
      expect(screen.queryByText("Maßnahme a")).toBeNull();
    });
    expect(screen.getByText("Maßnahme b")).toBeDefined();
  });

  it("stops at a failed undo with its error and uninstalls nothing", async () => {
    mocked.measures.mockResolvedValue(changed(["a", "b"]));
    mocked.setMeasure.mockRejectedValueOnce("Dafür ist keine Änderung gespeichert.");
    const { store } = await open();
    start();
    await waitFor(() => {
      expect(store.shown).toEqual([["Dafür ist keine Änderung gespeichert.", "bad"]]);
    });
    expect(mocked.setMeasure).toHaveBeenCalledTimes(1);
    expect(mocked.uninstall).not.toHaveBeenCalled();
  });

  it("leaves every measure alone without the tick and warns what stays", async () => {
    mocked.measures.mockResolvedValue(changed(["a"]));
    await open();
    fireEvent.click(
      screen.getByRole("checkbox", { name: "Windows-Änderungen von Pelvaro vorher zurücksetzen" }),
    );
    screen.getByText(/^Diese Einstellungen bleiben dann geändert\. Zurücksetzen/);
    fireEvent.click(screen.getByRole("radio", { name: /^Alles löschen/ }));
    screen.getByText(/gesicherten Originalwerte werden gelöscht\.$/);
    fireEvent.click(screen.getByRole("button", { name: "Deinstallieren und alles löschen" }));
    await waitFor(() => {
      expect(mocked.uninstall).toHaveBeenCalledWith(true);
    });
    expect(mocked.setMeasure).not.toHaveBeenCalled();
  });

  it("refuses while a profile is active", async () => {
    mocked.measures.mockResolvedValue(changed(["a"]));
    await open(fakeStore({ active: report("active", [], "Esports") }));
    screen.getByText("„Esports“ ist aktiv. Bitte zuerst deaktivieren.");
    expect(screen.getByRole("button", { name: "Deinstallieren" }).hasAttribute("disabled")).toBe(
      true,
    );
  });
});
