// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, plan, planItem, renderWithStore, report, reportItem } from "../testing";
import { ActivationDialog } from "./ActivationDialog";

vi.mock("../../api", () => ({
  api: { plan: vi.fn(), activate: vi.fn(), resolveItem: vi.fn() },
}));

const planCall = vi.mocked(api.plan);
const activateCall = vi.mocked(api.activate);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

function open(trigger: "manual" | "game" = "manual") {
  const onClose = vi.fn();
  const view = renderWithStore(
    <ActivationDialog profileId="p1" trigger={trigger} onClose={onClose} />,
  );
  return { onClose, ...view };
}

const executeButton = () => screen.getByRole<HTMLButtonElement>("button", { name: /ausführen$/ });
const escape = () => fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });

describe("ActivationDialog", () => {
  it("reads the plan, then applies only the ticked steps and shows the report", async () => {
    planCall.mockResolvedValue(
      plan(
        [
          planItem("power", { title: "Energieplan", admin: true }),
          planItem("mouse", { title: "Mausbeschleunigung" }),
          planItem("hags", { title: "HAGS", selected: false, risk: "medium", reboot: true }),
          planItem("dvr", { title: "Game DVR", state: "already", note: "Ist schon aus." }),
        ],
        { replaces: "Streaming" },
      ),
    );
    activateCall.mockResolvedValue(report("active", [reportItem(1, "applied")]));
    const { onClose, store } = open("game");

    expect(screen.getByRole("dialog", { name: "Profil prüfen" })).toBeDefined();
    expect(screen.getByText("Aktueller Zustand wird gelesen …")).toBeDefined();
    await screen.findByRole("dialog", { name: "„Gaming“ aktivieren" });
    expect(planCall).toHaveBeenCalledWith("p1");

    expect(screen.getByText("Vorher wird „Streaming“ zurückgesetzt.")).toBeDefined();
    expect(screen.getByText("1 Punkt ohne Änderung")).toBeDefined();
    expect(screen.getByText("Schon erreicht")).toBeDefined();
    expect(screen.getByText("Mittleres Risiko")).toBeDefined();
    expect(screen.getByText("Wirkt nach Neustart")).toBeDefined();
    expect(screen.getByText(/Windows fragt einmal nach Adminrechten/)).toBeDefined();
    expect(executeButton().textContent).toBe("2 Änderungen ausführen");

    // Unticking the only admin step also takes the admin notice away.
    fireEvent.click(screen.getByRole("checkbox", { name: /Energieplan/ }));
    expect(screen.queryByText(/Windows fragt einmal nach Adminrechten/)).toBeNull();
    expect(executeButton().textContent).toBe("1 Änderung ausführen");
    fireEvent.click(screen.getByRole("checkbox", { name: /HAGS/ }));
    fireEvent.click(executeButton());

    await screen.findByRole("dialog", { name: "„Gaming“ ist aktiv" });
    expect(activateCall).toHaveBeenCalledWith("p1", "f00d", ["mouse", "hags"], "game");
    expect(store.reload).toHaveBeenCalledOnce();
    expect(screen.getByText("Alle Änderungen sind ausgeführt und geprüft.")).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "Fertig" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows a failed plan in an error notice without buttons", async () => {
    planCall.mockRejectedValue("Das Profil wurde nicht gefunden.");
    open();
    expect(await screen.findByText("Das Profil wurde nicht gefunden.")).toBeDefined();
    expect(screen.getByRole("dialog", { name: "Profil prüfen" })).toBeDefined();
    expect(screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"))).toEqual([
      "Schließen",
    ]);
  });

  it("offers nothing to execute when every target is reached or unavailable", async () => {
    planCall.mockResolvedValue(
      plan([planItem("a", { state: "already" }), planItem("b", { state: "unavailable" })]),
    );
    open();
    await screen.findByText(/Es gibt nichts zu ändern/);
    expect(screen.queryAllByRole("checkbox")).toEqual([]);
    expect(executeButton().disabled).toBe(true);
    expect(executeButton().textContent).toBe("0 Änderungen ausführen");
  });

  it("disables executing once every step is unticked", async () => {
    planCall.mockResolvedValue(plan([planItem("a")]));
    open();
    fireEvent.click(await screen.findByRole("checkbox", { name: /Schritt a/ }));
    expect(executeButton().disabled).toBe(true);
  });

  it("ignores closing while it executes, and keeps the plan after a refused activation", async () => {
    planCall.mockResolvedValue(plan([planItem("a")]));
    const held = deferred<never>();
    activateCall.mockReturnValue(held.promise);
    const { onClose, store } = open();
    fireEvent.click(await screen.findByRole("button", { name: "1 Änderung ausführen" }));

    escape();
    fireEvent.click(screen.getByRole("button", { name: "Schließen" }));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole<HTMLInputElement>("checkbox").disabled).toBe(true);
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Abbrechen" }).disabled).toBe(
      true,
    );

    held.reject("Das Profil wurde inzwischen geändert. Bitte die Änderungen erneut prüfen.");
    expect(
      await screen.findByText(
        "Das Profil wurde inzwischen geändert. Bitte die Änderungen erneut prüfen.",
      ),
    ).toBeDefined();
    expect(screen.getByRole("dialog", { name: "„Gaming“ aktivieren" })).toBeDefined();
    await waitFor(() => {
      expect(store.reload).toHaveBeenCalledOnce();
    });
    // Idle again: the dialog closes when asked.
    escape();
    expect(onClose).toHaveBeenCalledOnce();
  });
});
