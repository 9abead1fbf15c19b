// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../../api";
import { deferred, fakeStore, renderWithStore } from "../../../app/testing";
import type { EventHandler } from "../../../ipc/transport";
import type { Compatibility, Release, Settings, UpdateInfo } from "../../../records";
import { InstallVersionDialog } from "./InstallVersionDialog";
import { noOfferLine, UpdateSettings } from "./UpdateSettings";

const handlers = new Map<string, EventHandler>();
vi.mock("../../../ipc/events", () => ({
  subscribe: (event: string, handler: EventHandler) => {
    handlers.set(event, handler);
    return () => undefined;
  },
}));
vi.mock("../../../api", () => ({
  api: {
    compatibility: vi.fn(),
    installVersion: vi.fn(),
    cancelDownload: vi.fn(),
    checkUpdate: vi.fn(),
    updateInfo: vi.fn(),
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  handlers.clear();
  vi.resetAllMocks();
  mocked.cancelDownload.mockResolvedValue(null);
});
afterEach(cleanup);

const release = (version: string, channel = "stable"): Release => ({
  version,
  channel,
  date: "2026-12-20",
  notes: { summary: `Version ${version}` },
});

describe("InstallVersionDialog", () => {
  async function open(compatibility: Compatibility) {
    mocked.compatibility.mockResolvedValue(compatibility);
    renderWithStore(
      <InstallVersionDialog release={release("0.13.0")} back={false} onClose={vi.fn()} />,
    );
    await screen.findByRole("dialog", { name: "Version 0.13.0 installieren" });
    await waitFor(() => {
      expect(screen.queryByLabelText("Lädt")).toBeNull();
    });
  }
  const installButton = () => screen.getByRole("button", { name: "Installieren und neu starten" });

  it("keeps the button off for an older database until the tick, and for good when blocked", async () => {
    await open({ kind: "backup", file: "/b/alt.db", date: "2026-12-01T09:30:00+01:00" });
    screen.getByText(/Es würde die Sicherung vom 01\.12\.2026, 09:30 eingespielt\./);
    expect(installButton().hasAttribute("disabled")).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "Mit der älteren Sicherung fortfahren" }));
    expect(installButton().hasAttribute("disabled")).toBe(false);
    cleanup();
    await open({ kind: "blocked", reason: "Version 0.13.0 liest Datenbanken nur bis Schema 1." });
    screen.getByText("Version 0.13.0 liest Datenbanken nur bis Schema 1.");
    expect(installButton().hasAttribute("disabled")).toBe(true);
  });

  it("shows the progress while installing, offers only cancelling and stays open on a failure", async () => {
    const install = deferred<null>();
    mocked.installVersion.mockReturnValue(install.promise);
    await open({ kind: "ok" });
    fireEvent.click(installButton());
    expect(mocked.installVersion).toHaveBeenCalledWith("0.13.0", false);
    screen.getByText("Wird geladen …");
    act(() => {
      handlers.get("update-progress")?.({ id: "0.13.0", done: 3 * 1024 * 1024, total: null });
    });
    // Without a total only the bytes so far, and an empty meter.
    screen.getByText("3 MB");
    expect(screen.getByRole("meter", { name: "Download" }).getAttribute("aria-valuenow")).toBe("0");
    act(() => {
      handlers.get("update-progress")?.({
        id: "0.13.0",
        done: 4 * 1024 * 1024,
        total: 4 * 1024 * 1024,
      });
    });
    screen.getByText("Wird geprüft und vorbereitet …");
    screen.getByText("4 MB von 4 MB");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "",
      "Download abbrechen",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Download abbrechen" }));
    expect(mocked.cancelDownload).toHaveBeenCalled();
    await act(async () => {
      install.reject("Der Download wurde abgebrochen.");
      await install.promise.catch(() => undefined);
    });
    await screen.findByRole("button", { name: "Installieren und neu starten" });
    expect(screen.queryByText("Wird geladen …")).toBeNull();
  });
});

describe("UpdateSettings", () => {
  const info = (fields: Partial<UpdateInfo>): UpdateInfo => ({
    current: "0.12.0",
    configured: true,
    channel: "stable",
    checked: null,
    available: null,
    snoozed: false,
    failed: false,
    previous: null,
    history: [],
    ...fields,
  });

  it.each<[string, Partial<UpdateInfo>, boolean, string]>([
    [
      "without an update key",
      { configured: false },
      false,
      "Diese Version wurde ohne Update-Schlüssel gebaut und kann keine Updates annehmen.",
    ],
    [
      "without a server",
      { configured: false },
      true,
      "Trage unten die Adresse deines Update-Servers ein.",
    ],
    [
      "after a check",
      { checked: "2026-12-26T15:04:00+01:00" },
      true,
      "Keine neuere Version. Zuletzt geprüft: 26.12.2026, 15:04",
    ],
    ["before any check", {}, true, "Noch nicht geprüft."],
  ])("says why nothing is offered %s", (_name, fields, key, line) => {
    expect(noOfferLine(info(fields), key)).toBe(line);
  });

  it("offers going back to every listed version but the running and the offered one", () => {
    const offered = release("0.13.0");
    renderWithStore(
      <UpdateSettings />,
      fakeStore({
        update: info({
          available: offered,
          history: [offered, release("0.12.0"), release("0.11.0", "beta"), release("0.10.0")],
        }),
        settings: {
          theme: "dark-violet",
          reduceMotion: false,
          updateUrl: "https://u",
          updateCaPem: "",
          updateChannelsUnlocked: false,
          updateChannel: "stable",
        } as unknown as Settings,
      }),
    );
    const backButtons = screen.getAllByRole("button", { name: "Auf diese Version zurücksetzen" });
    expect(backButtons).toHaveLength(2);
    screen.getByText("Installiert");
    screen.getByText("beta");
    mocked.compatibility.mockReturnValue(new Promise(() => undefined));
    const [, oldest] = backButtons;
    if (oldest) fireEvent.click(oldest);
    screen.getByRole("dialog", { name: "Auf Version 0.10.0 zurücksetzen" });
  });

  it("tells when a check finds nothing newer", async () => {
    const store = fakeStore({
      update: info({}),
      settings: {
        updateUrl: "https://u",
        updateCaPem: "",
        updateChannel: "stable",
      } as unknown as Settings,
    });
    mocked.checkUpdate.mockResolvedValue(info({ checked: "2026-12-26T15:04:00+01:00" }));
    renderWithStore(<UpdateSettings />, store);
    fireEvent.click(screen.getByRole("button", { name: "Nach Updates suchen" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["Pelvaro ist aktuell.", "ok"]]);
    });
    expect(store.setUpdate).toHaveBeenCalledWith(info({ checked: "2026-12-26T15:04:00+01:00" }));
  });
});
