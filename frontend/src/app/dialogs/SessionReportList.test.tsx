// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import type { SessionItem } from "../../records";
import { renderWithStore, report, reportItem } from "../testing";
import { RestoreReportDialog } from "./RestoreReportDialog";
import { SessionDetailDialog } from "./SessionDetailDialog";
import { reportSummary } from "./statusLabels";

vi.mock("../../api", () => ({ api: { resolveItem: vi.fn(), retryRestore: vi.fn() } }));

const resolveItem = vi.mocked(api.resolveItem);
const retryRestore = vi.mocked(api.retryRestore);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

describe("reportSummary", () => {
  const items = (...statuses: string[]): SessionItem[] =>
    statuses.map((status, i) => reportItem(i + 1, status));
  it.each([
    [
      "active",
      "conflict failed",
      "warn",
      "Ein Punkt braucht deine Entscheidung, weil der Wert inzwischen anders ist als von Pelvaro gesetzt.",
    ],
    [
      "partial",
      "conflict restore_failed",
      "warn",
      "2 Punkte brauchen deine Entscheidung, weil der Wert inzwischen anders ist als von Pelvaro gesetzt.",
    ],
    [
      "active",
      "applied failed",
      "warn",
      "Ein Punkt konnte nicht ausgeführt werden. Alles andere ist erledigt.",
    ],
    [
      "active",
      "failed failed failed",
      "warn",
      "3 Punkte konnten nicht ausgeführt werden. Alles andere ist erledigt.",
    ],
    ["active", "applied", "ok", "Alle Änderungen sind ausgeführt und geprüft."],
    ["restored", "restored kept", "ok", "Der vorherige Zustand ist wiederhergestellt."],
  ])("a %s session with %s", (status, statuses, tone, text) => {
    expect(reportSummary(report(status, items(...statuses.split(" "))))).toEqual([tone, text]);
  });
});

describe("RestoreReportDialog", () => {
  it("offers a decision only for the conflict and replaces the report with the answer", async () => {
    const first = report("partial", [
      reportItem(1, "conflict", { title: "Energieplan", message: "Jemand hat ihn geändert." }),
      reportItem(2, "failed", { title: "Dienst" }),
      reportItem(3, "something_new", { title: "Neu" }),
    ]);
    resolveItem.mockResolvedValue(
      report("restored", [reportItem(1, "restored", { title: "Energieplan" })]),
    );
    const onClose = vi.fn();
    const { store } = renderWithStore(<RestoreReportDialog report={first} onClose={onClose} />);

    expect(screen.getByRole("dialog", { name: "„Gaming“ ist beendet" })).toBeDefined();
    expect(screen.getByText(/^Ein Punkt braucht deine Entscheidung/)).toBeDefined();
    const [conflict, failed, unknown] = screen.getAllByTestId("report-item") as [
      HTMLElement,
      HTMLElement,
      HTMLElement,
    ];
    expect(within(conflict).getByText("Deine Entscheidung")).toBeDefined();
    expect(within(conflict).getByText("Jemand hat ihn geändert.")).toBeDefined();
    expect(within(failed).getByText("Fehlgeschlagen")).toBeDefined();
    expect(within(failed).queryAllByRole("button")).toEqual([]);
    expect(within(unknown).getByText("something_new")).toBeDefined();

    fireEvent.click(within(conflict).getByRole("button", { name: "Aktuellen Wert behalten" }));
    await screen.findByText("Der vorherige Zustand ist wiederhergestellt.");
    expect(resolveItem).toHaveBeenCalledWith(1, false);
    expect(store.reload).toHaveBeenCalledOnce();
    const footer = screen.getByRole("dialog").querySelector("footer") as HTMLElement;
    fireEvent.click(within(footer).getByRole("button", { name: "Schließen" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps the report and shows the error when resolving fails", async () => {
    resolveItem.mockRejectedValue("Der Wert konnte nicht gesetzt werden.");
    const { store } = renderWithStore(
      <RestoreReportDialog
        report={report("partial", [reportItem(7, "restore_failed")])}
        onClose={vi.fn()}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Ursprünglichen Wert setzen" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["Der Wert konnte nicht gesetzt werden.", "bad"]]);
    });
    expect(resolveItem).toHaveBeenCalledWith(7, true);
    expect(screen.getByText("Nicht zurückgesetzt")).toBeDefined();
    expect(store.reload).not.toHaveBeenCalled();
  });
});

describe("SessionDetailDialog", () => {
  it("retries a partial restore and drops the button once it is restored", async () => {
    retryRestore.mockResolvedValue(report("restored", [reportItem(1, "restored")]));
    renderWithStore(
      <SessionDetailDialog
        report={report("partial", [reportItem(1, "restore_failed")])}
        onClose={vi.fn()}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Zurücksetzen erneut versuchen" }));
    await screen.findByText("Der vorherige Zustand ist wiederhergestellt.");
    expect(retryRestore).toHaveBeenCalledWith("s1");
    expect(screen.queryByRole("button", { name: "Zurücksetzen erneut versuchen" })).toBeNull();
  });
});
