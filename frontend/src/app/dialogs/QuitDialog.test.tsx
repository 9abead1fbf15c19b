// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore, report, reportItem } from "../testing";
import { QuitDialog } from "./QuitDialog";

vi.mock("../../api", () => ({ api: { quit: vi.fn(), deactivate: vi.fn() } }));

const quit = vi.mocked(api.quit);
const deactivate = vi.mocked(api.deactivate);

beforeEach(() => {
  vi.resetAllMocks();
  quit.mockResolvedValue(null);
});
afterEach(cleanup);

function open() {
  const onClose = vi.fn();
  const onRestoreReport = vi.fn();
  const store = fakeStore({ active: report("active", [reportItem(1, "applied")], "Gaming") });
  renderWithStore(<QuitDialog onClose={onClose} onRestoreReport={onRestoreReport} />, store);
  return { onClose, onRestoreReport, store };
}

describe("QuitDialog", () => {
  it("names the active profile", () => {
    open();
    expect(screen.getByRole("dialog", { name: "Pelvaro beenden?" })).toBeDefined();
    expect(
      screen.getByText(
        "„Gaming“ ist noch aktiv. Lässt du es aktiv, kannst du es beim nächsten Start von Pelvaro zurücksetzen.",
      ),
    ).toBeDefined();
  });

  it("quits at once and leaves the profile when it stays active", async () => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Profil aktiv lassen" }));
    await waitFor(() => {
      expect(quit).toHaveBeenCalledOnce();
    });
    expect(deactivate).not.toHaveBeenCalled();
  });

  it.each([
    ["restored", report("restored", [reportItem(1, "restored")])],
    ["no active profile any more", null],
  ])("resets, then quits: %s", async (_, answer) => {
    deactivate.mockResolvedValue(answer);
    const { onRestoreReport, store } = open();
    fireEvent.click(screen.getByRole("button", { name: "Zurücksetzen und beenden" }));
    await waitFor(() => {
      expect(quit).toHaveBeenCalledOnce();
    });
    expect(store.reload).toHaveBeenCalled();
    expect(onRestoreReport).not.toHaveBeenCalled();
  });

  it("keeps running and shows the report when the restore leaves a conflict", async () => {
    const partial = report("partial", [reportItem(1, "conflict")]);
    deactivate.mockResolvedValue(partial);
    const { onRestoreReport } = open();
    fireEvent.click(screen.getByRole("button", { name: "Zurücksetzen und beenden" }));
    await waitFor(() => {
      expect(onRestoreReport).toHaveBeenCalledWith(partial);
    });
    expect(quit).not.toHaveBeenCalled();
  });

  it("stays open with an error toast when resetting fails", async () => {
    deactivate.mockRejectedValue("Der Admin-Helfer antwortet nicht.");
    const { store, onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: "Zurücksetzen und beenden" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["Der Admin-Helfer antwortet nicht.", "bad"]]);
    });
    expect(quit).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("keeps program and profile when closed by Escape", () => {
    const { onClose } = open();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
    expect(quit).not.toHaveBeenCalled();
    expect(deactivate).not.toHaveBeenCalled();
  });
});
