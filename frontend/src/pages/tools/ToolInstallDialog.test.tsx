// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { StoreContext } from "../../app/storeContext";
import { deferred, renderWithStore } from "../../app/testing";
import type { EventHandler } from "../../ipc/transport";
import type { ToolListEntry, ToolOffer } from "../../records";
import { installer, toolOffer, toolStatus } from "./testTools";
import { ToolInstallDialog } from "./ToolInstallDialog";

vi.mock("../../api", () => ({
  api: {
    toolOffer: vi.fn(),
    toolDownload: vi.fn(),
    cancelDownload: vi.fn(),
    toolFind: vi.fn(),
    toolInstall: vi.fn(),
    toolPage: vi.fn(),
  },
}));
const listeners: EventHandler[] = [];
vi.mock("../../ipc/events", () => ({
  subscribe: (_event: string, handler: EventHandler) => {
    listeners.push(handler);
    return () => undefined;
  },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
  listeners.length = 0;
  mocked.toolOffer.mockResolvedValue(toolOffer({ size: null, sha256: null }));
});
afterEach(cleanup);

function show(tool: ToolListEntry, reload = vi.fn(() => Promise.resolve())) {
  const onClose = vi.fn();
  const view = renderWithStore(<ToolInstallDialog tool={tool} reload={reload} onClose={onClose} />);
  return { ...view, onClose, reload };
}

function emit(payload: unknown) {
  act(() => {
    for (const listener of listeners) listener(payload);
  });
}

describe("ToolInstallDialog", () => {
  it("shows the offer, downloads with this tool's progress only and blocks closing meanwhile", async () => {
    let finish: (value: never) => void = () => undefined;
    mocked.toolDownload.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const { onClose, reload } = show(toolStatus());

    expect(await screen.findByText("Nennt der Hersteller nicht")).toBeTruthy();
    expect(screen.getByText("Digitale Signatur")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Herunterladen und prüfen" }));
    await screen.findByRole("button", { name: "Download abbrechen" });
    expect(screen.queryByRole("button", { name: "Abbrechen" })).toBeNull();

    emit({ id: "capframex", done: 1024 * 1024, total: 4 * 1024 * 1024 });
    emit({ id: "hwinfo", done: 4 * 1024 * 1024, total: 4 * 1024 * 1024 });
    expect(screen.getByRole("meter", { name: "Download" }).getAttribute("aria-valuenow")).toBe(
      "25",
    );
    expect(screen.getByText(/Wird geladen und geprüft … 1 MB von 4 MB/)).toBeTruthy();

    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => {
      finish(installer() as never);
      await Promise.resolve();
    });
    await waitFor(() => {
      expect(screen.queryByRole("meter")).toBeNull();
    });
    expect(reload).toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Herunterladen und prüfen" })).toBeTruthy();
  });

  it("starts the wizard of a ready installer and follows the list to installed", async () => {
    mocked.toolInstall.mockResolvedValue(null);
    const ready = toolStatus({ ready: installer({ signer: "ACME GmbH", hash_confirmed: false }) });
    const { rerender, store, onClose } = show(ready);
    expect(screen.getByText("Die Datei ist gültig signiert von ACME GmbH.")).toBeTruthy();
    expect(screen.getByText("C:\\d\\setup.exe")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Installationsassistent starten" }));
    expect(await screen.findByText(/Der Assistent des Herstellers läuft/)).toBeTruthy();
    expect(mocked.toolInstall).toHaveBeenCalledWith("capframex");

    rerender(
      <StoreContext.Provider value={store}>
        <ToolInstallDialog
          tool={{ ...ready, installed: true }}
          reload={() => Promise.resolve()}
          onClose={onClose}
        />
      </StoreContext.Provider>,
    );
    expect(screen.getByText("CapFrameX ist installiert und wurde erkannt.")).toBeTruthy();
    const buttons = screen
      .getAllByRole("button")
      .map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(buttons).toEqual(["Schließen", "Schließen"]); // the title bar's icon and the footer's
    expect(store.shown).toEqual([]);
  });

  it("keeps the started state off when the wizard cannot start", async () => {
    mocked.toolInstall.mockRejectedValue(
      new Error("Die Datei wurde nach der Prüfung verändert und wird nicht gestartet."),
    );
    const { store } = show(toolStatus({ ready: installer() }));
    fireEvent.click(screen.getByRole("button", { name: "Installationsassistent starten" }));
    await waitFor(() => {
      expect(store.shown).toEqual([
        ["Die Datei wurde nach der Prüfung verändert und wird nicht gestartet.", "bad"],
      ]);
    });
    expect(screen.queryByText(/Der Assistent des Herstellers läuft/)).toBeNull();
  });

  it("asks nothing for a browser-only tool and says when the download is not there yet", async () => {
    mocked.toolFind.mockResolvedValue(null);
    const { store } = show(
      toolStatus({ id: "afterburner", viaBrowser: true, hint: "Nur im Browser." }),
    );
    expect(mocked.toolOffer).not.toHaveBeenCalled();
    expect(screen.getByText("Nur im Browser.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Datei geladen, jetzt prüfen" }));
    await waitFor(() => {
      expect(store.shown).toEqual([
        [
          "Im Download-Ordner liegt noch kein passender Installer aus den letzten 24 Stunden.",
          "bad",
        ],
      ]);
    });
    expect(mocked.toolFind).toHaveBeenCalledWith("afterburner");
  });

  it("shows why the vendor gave no offer instead of asking for ever, and asks again", async () => {
    const again = deferred<ToolOffer>();
    mocked.toolOffer
      .mockRejectedValueOnce(new Error("Der Hersteller antwortet nicht."))
      .mockReturnValueOnce(again.promise);
    const { store } = show(toolStatus());
    expect(await screen.findByText("Der Hersteller antwortet nicht.")).toBeTruthy();
    expect(screen.queryByText("Quelle wird beim Hersteller abgefragt …")).toBeNull();
    expect(screen.queryByRole("button", { name: "Herunterladen und prüfen" })).toBeNull();
    expect(store.shown).toEqual([]);

    fireEvent.click(screen.getByRole("button", { name: "Erneut abfragen" }));
    expect(screen.getByText("Quelle wird beim Hersteller abgefragt …")).toBeTruthy();
    expect(screen.queryByText("Der Hersteller antwortet nicht.")).toBeNull();
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Herunterladen und prüfen" }).disabled,
    ).toBe(true);
    await act(async () => {
      again.resolve(toolOffer({ size: null, sha256: null }));
      await again.promise;
    });
    expect(screen.getByText("Nennt der Hersteller nicht")).toBeTruthy();
    expect(
      screen.getByRole<HTMLButtonElement>("button", { name: "Herunterladen und prüfen" }).disabled,
    ).toBe(false);
    expect(mocked.toolOffer).toHaveBeenCalledTimes(2);
  });
});
