// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore, report, reportItem } from "../../app/testing";
import { profile } from "../profiles/testProfiles";
import { DashboardView } from "./DashboardView";
import { gpu, snapshot, tool } from "./testSnapshot";

vi.mock("../../api", () => ({ api: { tools: vi.fn(), deactivate: vi.fn() } }));

// The chart library measures its container, which jsdom cannot.
vi.mock("../../kit/LoadChart", () => ({ LoadChart: () => null }));

const mocked = vi.mocked(api);
const hwinfo = tool({ installed: true });

beforeEach(() => {
  vi.resetAllMocks();
  mocked.tools.mockResolvedValue([hwinfo]);
});
afterEach(cleanup);

function open(fields: Parameters<typeof fakeStore>[0] = {}) {
  const go = vi.fn();
  const activate = vi.fn();
  const showReport = vi.fn();
  const view = renderWithStore(
    <DashboardView go={go} activate={activate} showReport={showReport} />,
    fakeStore(fields),
  );
  return { go, activate, showReport, ...view };
}

function card(title: string) {
  const section = screen.getByRole("heading", { name: title }).closest("section");
  if (!section) throw new Error(`no card ${title}`);
  return within(section);
}

describe("DashboardView", () => {
  it("reads values until the first snapshot, then shows them with the uptime", async () => {
    open();
    for (const title of ["Systemstatus", "CPU und GPU", "RAM und Speicher", "Hintergrundprozesse"])
      expect(card(title).getByText("Werte werden gelesen …")).toBeDefined();
    expect(screen.getByRole("heading", { name: "Dashboard" }).nextSibling).toBeNull();
    await screen.findByText("HWiNFO64");

    cleanup();
    open({ snapshot: snapshot() });
    expect(screen.getByText("Windows 11 Pro 23H2, eingeschaltet seit 1 T 1 Std.")).toBeDefined();
    const status = card("Systemstatus");
    expect(status.getByText("212")).toBeDefined();
    // 10.5 of 16 GiB in use
    expect(status.getByText("66")).toBeDefined();
    expect(status.getByText("GPU")).toBeDefined();
    expect(card("RAM und Speicher").getByText("6 GB frei von 16 GB")).toBeDefined();
    expect(card("RAM und Speicher").getByText("C: System")).toBeDefined();
    expect(card("CPU und GPU").getByText("Grafikspeicher 3,5 GB von 12,0 GB")).toBeDefined();
    expect(card("CPU und GPU").getByText(/Windows liefert keine CPU-Temperatur/)).toBeDefined();
  });

  it("says why a GPU without readings has no load and leaves it out of the chart", () => {
    const reason = "Live-Werte für NVIDIA-Grafikkarten werden noch nicht unterstützt.";
    open({
      snapshot: snapshot({
        gpus: [
          gpu({
            usage: null,
            temperature: null,
            clockMhz: null,
            memoryUsed: null,
            memoryTotal: null,
            driver: null,
            reason,
          }),
        ],
      }),
    });
    const status = card("Systemstatus");
    expect(status.queryByText("GPU")).toBeNull();
    const gpuTile = status.getByText("GPU-Last").parentElement;
    expect(gpuTile && within(gpuTile).getByText("Nicht verfügbar").getAttribute("title")).toBe(
      reason,
    );
    const column = within(screen.getByTestId("gpu-column"));
    expect(column.getByText("Treiberversion nicht verfügbar")).toBeDefined();
    expect(column.getAllByTitle(reason)).toHaveLength(2);
    expect(column.getByText(reason)).toBeDefined();
  });

  it("lists the five programs that cost most", () => {
    const top = ["a", "b", "c", "d", "e", "f"].map((app, i) => ({
      app,
      cpu: 10 - i + 0.25,
      memory: 2 ** 30,
    }));
    open({ snapshot: snapshot({ top }) });
    const rows = screen.getAllByTestId("top-program");
    expect(rows.map((row) => row.textContent)).toEqual([
      "a10,3 %1,0 GB",
      "b9,3 %1,0 GB",
      "c8,3 %1,0 GB",
      "d7,3 %1,0 GB",
      "e6,3 %1,0 GB",
    ]);
  });

  it("keeps the session of a deleted profile in view and deactivates it", async () => {
    mocked.deactivate.mockResolvedValue(report("restored", []));
    const active = report("active", [reportItem(1, "applied"), reportItem(2, "failed")], "Alt");
    const { store } = open({ profiles: [profile({ id: "other", name: "Anderes" })], active });
    const profileCard = card("Aktives Gaming-Profil");
    expect(profileCard.getByText("Alt")).toBeDefined();
    expect(profileCard.getByTestId("active-profile-icon").dataset.icon).toBe("gamepad");
    expect(
      profileCard.getByText("1 Änderung aktiv. Wird erst auf Knopfdruck zurückgesetzt."),
    ).toBeDefined();
    expect(profileCard.getByText("1 Profil")).toBeDefined();

    fireEvent.click(profileCard.getByRole("button", { name: "Deaktivieren" }));
    await waitFor(() => {
      expect(store.reload).toHaveBeenCalled();
    });
    expect(store.shown).toContainEqual(["Der vorherige Zustand ist wiederhergestellt.", "ok"]);
  });

  it("shows the report, not the success text, when the restore left a decision open", async () => {
    const left = report("partial", [reportItem(1, "conflict")]);
    mocked.deactivate.mockResolvedValue(left);
    const { store, showReport } = open({ active: report("active", [reportItem(1, "applied")]) });
    fireEvent.click(card("Aktives Gaming-Profil").getByRole("button", { name: "Deaktivieren" }));
    await waitFor(() => {
      expect(showReport).toHaveBeenCalledWith(left);
    });
    expect(store.reload).toHaveBeenCalled();
    expect(store.shown).toEqual([]);
  });

  it("activates the chosen profile through the review, or offers to create one", () => {
    const { activate } = open({
      profiles: [profile({ id: "a", name: "Erstes" }), profile({ id: "b", name: "Zweites" })],
    });
    const profileCard = card("Aktives Gaming-Profil");
    expect(profileCard.getByText(/Kein Profil aktiv/)).toBeDefined();
    fireEvent.change(profileCard.getByRole("combobox", { name: "Profil wählen" }), {
      target: { value: "b" },
    });
    fireEvent.click(profileCard.getByRole("button", { name: "Prüfen und aktivieren" }));
    expect(activate).toHaveBeenCalledWith("b");

    cleanup();
    const { go } = open();
    fireEvent.click(screen.getByRole("button", { name: "Profil anlegen" }));
    expect(go).toHaveBeenCalledWith("profiles");
  });

  it("keeps the reading line and shows the error when the analysis programs fail", async () => {
    mocked.tools.mockRejectedValue("Die Liste ist nicht lesbar.");
    const { store } = open();
    await waitFor(() => {
      expect(store.shown).toContainEqual(["Die Liste ist nicht lesbar.", "bad"]);
    });
    expect(card("Analyseprogramme").getByText("Werte werden gelesen …")).toBeDefined();
  });

  it("opens the update settings from the update card", () => {
    const { go } = open({ info: { ...fakeStore().info, version: "0.12.0" } });
    const update = card("Update-Status");
    expect(update.getByText("Version 0.12.0")).toBeDefined();
    expect(update.getByText("Noch nicht nach Updates gesucht.")).toBeDefined();
    fireEvent.click(update.getByRole("button", { name: "Öffnen" }));
    expect(go).toHaveBeenCalledWith("settings", "updates");
  });
});
