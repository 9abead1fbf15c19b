// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore, report, withStore } from "../../app/testing";
import type { Session } from "../../records";
import { HistoryView } from "./HistoryView";

vi.mock("../../api", () => ({
  api: { sessions: vi.fn(), sessionReport: vi.fn(), retryRestore: vi.fn(), resolveItem: vi.fn() },
}));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

const open = report("active", []).session;
const ended: Session = {
  ...open,
  id: "s0",
  profileName: "Streaming",
  endedAt: "2026-12-25T22:00:00+01:00",
  startedAt: "2026-12-25T20:00:00+01:00",
  status: "partial",
};

describe("HistoryView", () => {
  it("explains an empty history", async () => {
    mocked.sessions.mockResolvedValue([]);
    renderWithStore(<HistoryView />);
    await screen.findByText("Noch keine Aktivierungen");
  });

  it("lists the sessions and opens one as a report, reloading the list afterwards", async () => {
    mocked.sessions.mockResolvedValue([open, ended]);
    mocked.sessionReport.mockResolvedValue({ session: ended, items: [] });
    renderWithStore(<HistoryView />);
    const [first, second] = (await screen.findAllByTestId("session-row")).map((row) => within(row));
    if (!first || !second) throw new Error("two rows expected");
    expect(first.getByText("26.12.2026, 10:00, Von Hand")).toBeDefined();
    expect(first.getByText("Aktiv")).toBeDefined();
    expect(second.getByText("25.12.2026, 20:00 bis 25.12.2026, 22:00, Von Hand")).toBeDefined();
    expect(second.getByText("Offene Punkte")).toBeDefined();

    fireEvent.click(second.getByRole("button", { name: "Details" }));
    const dialog = await screen.findByRole("dialog", { name: "Streaming" });
    expect(mocked.sessionReport).toHaveBeenCalledWith("s0");
    fireEvent.keyDown(dialog, { key: "Escape" });
    await waitFor(() => {
      expect(mocked.sessions).toHaveBeenCalledTimes(2);
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("loads again when the active session changes and keeps the list when that fails", async () => {
    mocked.sessions.mockResolvedValue([ended]);
    const store = fakeStore();
    const { rerender } = renderWithStore(<HistoryView />, store);
    await screen.findByText("Streaming");

    mocked.sessions.mockRejectedValue("Datenbankfehler: gesperrt");
    rerender(withStore(<HistoryView />, { ...store, active: report("active", []) }));
    await waitFor(() => {
      expect(store.shown).toContainEqual(["Datenbankfehler: gesperrt", "bad"]);
    });
    expect(screen.getByText("Streaming")).toBeDefined();
  });
});
