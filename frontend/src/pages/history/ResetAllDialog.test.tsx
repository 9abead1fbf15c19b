// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, fakeStore, renderWithStore, report } from "../../app/testing";
import type { OriginItem, ResultLine } from "../../records";
import { ResetAllDialog } from "./ResetAllDialog";
import { origin } from "./testOrigins";

vi.mock("../../api", () => ({ api: { origins: vi.fn(), resetAll: vi.fn() } }));

const mocked = vi.mocked(api);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

async function open(origins: OriginItem[], fields: Parameters<typeof fakeStore>[0] = {}) {
  mocked.origins.mockResolvedValue(origins);
  const onClose = vi.fn();
  const view = renderWithStore(<ResetAllDialog onClose={onClose} />, fakeStore(fields));
  await waitFor(() => {
    expect(screen.queryByLabelText("Lädt")).toBeNull();
  });
  return { onClose, ...view };
}

const primary = () => screen.getByRole<HTMLButtonElement>("button", { name: "Alles zurücksetzen" });
const ok = (title: string, fine = true): ResultLine => ({
  title,
  ok: fine,
  message: fine ? "" : `${title} ließ sich nicht setzen.`,
});

describe("ResetAllDialog", () => {
  it("has nothing to do without changes and without an active profile", async () => {
    await open([]);
    expect(
      screen.getByText(
        "Es gibt nichts zurückzusetzen. Keine Einstellung ist derzeit durch Pelvaro verändert.",
      ),
    ).toBeDefined();
    expect(primary().disabled).toBe(true);
  });

  it("stays disabled while the origins load", () => {
    mocked.origins.mockReturnValue(deferred<OriginItem[]>().promise);
    renderWithStore(<ResetAllDialog onClose={vi.fn()} />);
    expect(screen.getByLabelText("Lädt")).toBeDefined();
    expect(primary().disabled).toBe(true);
  });

  it("deactivates an active profile even without changes", async () => {
    await open([], { active: report("active", [], "Turnier") });
    expect(screen.getByText(/^„Turnier“ wird dabei deaktiviert\./)).toBeDefined();
    expect(screen.queryByText(/Es gibt nichts zurückzusetzen/)).toBeNull();
    expect(primary().disabled).toBe(false);
  });

  it("needs a tick when only foreign values are there, and sends exactly the ticked refs", async () => {
    mocked.resetAll.mockResolvedValue([ok("Maus")]);
    mocked.origins
      .mockResolvedValueOnce([
        origin("mouse", { title: "Maus", foreign: true, admin: true }),
        origin("plan", { title: "Energieplan", foreign: true, reboot: true }),
      ])
      .mockResolvedValue([origin("plan", { title: "Energieplan", foreign: true })]);
    const { store } = renderWithStore(<ResetAllDialog onClose={vi.fn()} />);
    await screen.findByText("Maus");
    expect(primary().disabled).toBe(true);
    expect(screen.getByText("Wirkt nach Neustart")).toBeDefined();
    expect(screen.queryByText(/nach Administratorrechten/)).toBeNull();

    const mouse = screen.getByRole("checkbox", { name: /Maus/ });
    fireEvent.click(mouse);
    expect(primary().disabled).toBe(false);
    expect(screen.getByText("Windows fragt dafür einmal nach Administratorrechten.")).toBeDefined();

    fireEvent.click(primary());
    await screen.findByText("Wiederhergestellt");
    expect(mocked.resetAll).toHaveBeenCalledWith(["mouse"]);
    expect(store.reload).toHaveBeenCalled();
    // The plan was left alone and is still foreign after the run.
    expect(
      screen.getByText(
        "Alle ausgewählten Einstellungen stehen wieder auf ihrem ursprünglichen Wert.",
      ),
    ).toBeDefined();
    expect(
      screen.getByText("Nicht überschrieben, weil anderswo geändert: Energieplan."),
    ).toBeDefined();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["", "Fertig"]);
  });

  it("resets own values without asking and says everything is back", async () => {
    mocked.resetAll.mockResolvedValue([ok("Transparenz")]);
    const { onClose } = await open([origin("t", { title: "Transparenz" })]);
    const own = within(screen.getByTestId("own-origin"));
    expect(own.getByText("Aus")).toBeDefined();
    expect(own.getByText("An").className).toContain("text-text");
    mocked.origins.mockResolvedValue([]);
    fireEvent.click(primary());
    await screen.findByText(
      "Alle von Pelvaro geänderten Einstellungen stehen wieder auf ihrem ursprünglichen Wert.",
    );
    expect(mocked.resetAll).toHaveBeenCalledWith([]);
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("offers another try after failed lines, with the refs ticked since", async () => {
    mocked.resetAll.mockResolvedValue([ok("A", false), ok("B", false), ok("C", false)]);
    await open([origin("a"), origin("x", { foreign: true })]);
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(primary());
    await screen.findByText(/^3 Punkte ließen sich nicht zurücksetzen\./);
    expect(screen.getAllByText("Fehlgeschlagen")).toHaveLength(3);
    expect(screen.getByText("A ließ sich nicht setzen.").className).toContain("selectable");
    expect(mocked.resetAll).toHaveBeenLastCalledWith(["x"]);

    mocked.resetAll.mockResolvedValue([ok("A", false)]);
    fireEvent.click(screen.getByRole("button", { name: "Erneut versuchen" }));
    await screen.findByText(/^Ein Punkt ließ sich nicht zurücksetzen\./);
    expect(mocked.resetAll).toHaveBeenLastCalledWith([]);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "",
      "Schließen",
      "Erneut versuchen",
    ]);
  });

  it("ignores closing while busy and keeps the dialog as it was when the call fails", async () => {
    const call = deferred<ResultLine[]>();
    mocked.resetAll.mockReturnValue(call.promise);
    const { onClose, store } = await open([origin("x", { foreign: true })]);
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(primary());
    expect(screen.getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(onClose).not.toHaveBeenCalled();

    call.reject("Der Admin-Helfer antwortet nicht.");
    await waitFor(() => {
      expect(store.shown).toContainEqual(["Der Admin-Helfer antwortet nicht.", "bad"]);
    });
    await waitFor(() => {
      expect(screen.getByRole<HTMLInputElement>("checkbox").disabled).toBe(false);
    });
    expect(screen.getByRole<HTMLInputElement>("checkbox").checked).toBe(false);
    expect(mocked.origins).toHaveBeenCalledTimes(2);
    expect(store.reload).not.toHaveBeenCalled();
    expect(primary().disabled).toBe(true);
  });
});
