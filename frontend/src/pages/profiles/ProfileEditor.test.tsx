// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore } from "../../app/testing";
import type { Profile } from "../../records";
import { ProfileEditor } from "./ProfileEditor";
import { measure, process, profile } from "./testProfiles";

vi.mock("../../api", () => ({
  api: {
    measures: vi.fn(),
    fingerprint: vi.fn(),
    saveProfile: vi.fn(),
    processes: vi.fn(),
    pickProgram: vi.fn(),
  },
}));

const saveCall = vi.mocked(api.saveProfile);
const fingerprintCall = vi.mocked(api.fingerprint);

beforeEach(() => {
  vi.resetAllMocks();
  vi.mocked(api.measures).mockResolvedValue({
    categories: [],
    measures: [
      measure("power", { title: "Energieplan", depends: ["Spielmodus"], admin: true }),
      measure("dvr", { title: "Game DVR", risk: "medium", unavailable: "Kein Treiber." }),
      measure("mouse", { title: "Mausbeschleunigung" }),
    ],
  });
  vi.mocked(api.processes).mockResolvedValue([process("cs2.exe", { app: "Counter-Strike 2" })]);
  saveCall.mockImplementation((p: Profile) => Promise.resolve({ ...p, id: p.id || "new" }));
});
afterEach(cleanup);

const autoProfile = profile({
  auto: "auto",
  autoConsent: "c0ffee",
  color: "#8b5cf6",
  games: [{ name: "Valorant", exe: "VALORANT.exe" }],
  measures: [
    { id: "power", enabled: true },
    { id: "dvr", enabled: true },
  ],
});

function open(start: Profile) {
  const onClose = vi.fn();
  return { onClose, ...renderWithStore(<ProfileEditor start={start} onClose={onClose} />) };
}

const consentBox = () =>
  screen.getByRole<HTMLInputElement>("checkbox", { name: /Ich erlaube Pelvaro/ });
const saveButton = () => screen.getByRole("button", { name: "Speichern" });

describe("ProfileEditor consent", () => {
  it("ticks a stored consent that covers the start, keeps it for name and description only", async () => {
    fingerprintCall.mockResolvedValue("c0ffee");
    open(autoProfile);
    await waitFor(() => {
      expect(consentBox().checked).toBe(true);
    });
    expect(fingerprintCall).toHaveBeenCalledWith(autoProfile);

    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), {
      target: { value: "Valorant Turnier" },
    });
    fireEvent.change(screen.getByRole("textbox", { name: "Beschreibung" }), {
      target: { value: "Nur für Turniere" },
    });
    expect(consentBox().checked).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Farbe #22C55E" }));
    expect(consentBox().checked).toBe(false);
  });

  it.each<[string, () => void]>([
    ["a switch", () => fireEvent.click(screen.getByRole("switch", { name: "Mausbeschleunigung" }))],
    ["the icon", () => fireEvent.click(screen.getByRole("radio", { name: "Mond" }))],
    [
      "a game's name",
      () =>
        fireEvent.change(screen.getByRole("textbox", { name: "Anzeigename" }), {
          target: { value: "Valo" },
        }),
    ],
    [
      "removing the game",
      () => fireEvent.click(screen.getByRole("button", { name: "Valorant entfernen" })),
    ],
  ])("clears the tick when %s changes", async (_, act) => {
    fingerprintCall.mockResolvedValue("c0ffee");
    open(autoProfile);
    await waitFor(() => {
      expect(consentBox().checked).toBe(true);
    });
    await screen.findByRole("switch", { name: "Mausbeschleunigung" });
    act();
    // Without games the consent box goes away altogether.
    const box = screen.queryByRole<HTMLInputElement>("checkbox", { name: /Ich erlaube Pelvaro/ });
    expect(box?.checked ?? false).toBe(false);
  });

  it("leaves the tick off when the stored consent covers another state", async () => {
    fingerprintCall.mockResolvedValue("beef00");
    open(autoProfile);
    await waitFor(() => {
      expect(fingerprintCall).toHaveBeenCalled();
    });
    expect(consentBox().checked).toBe(false);
  });

  it("sends the tick with the save and stays open when the program refuses", async () => {
    fingerprintCall.mockResolvedValue("c0ffee");
    const { onClose, store } = open(autoProfile);
    await waitFor(() => {
      expect(consentBox().checked).toBe(true);
    });
    fireEvent.click(screen.getByRole("radio", { name: "Mond" }));
    saveCall.mockRejectedValueOnce(
      "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.",
    );
    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(store.shown).toEqual([
        [
          "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.",
          "bad",
        ],
      ]);
    });
    expect(saveCall).toHaveBeenLastCalledWith({ ...autoProfile, icon: "moon" }, false);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("radio", { name: "Mond" }).getAttribute("aria-checked")).toBe("true");

    fireEvent.click(consentBox());
    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(onClose).toHaveBeenCalledOnce();
    });
    expect(saveCall).toHaveBeenLastCalledWith({ ...autoProfile, icon: "moon" }, true);
    expect(store.reload).toHaveBeenCalledOnce();
    expect(store.shown.at(-1)).toEqual(["Profil gespeichert.", "ok"]);
  });
});

describe("ProfileEditor content", () => {
  it("moves a measure switched off and on again to the end, and stores colours in upper case", async () => {
    open(autoProfile);
    const power = await screen.findByRole("switch", { name: "Energieplan" });
    expect(screen.getByText("2 gewählt")).toBeDefined();
    expect(screen.getByText("Braucht: Spielmodus")).toBeDefined();
    expect(screen.getByText("Auf diesem PC nicht verfügbar: Kein Treiber.")).toBeDefined();
    expect(screen.getByText("Mittleres Risiko")).toBeDefined();

    fireEvent.click(power);
    expect(screen.getByText("1 gewählt")).toBeDefined();
    expect(screen.queryByText("Braucht: Spielmodus")).toBeNull();
    fireEvent.click(power);

    // The swatch is found in any case; a picked colour is stored in upper case.
    expect(screen.getByRole("button", { name: "Farbe #8B5CF6" }).getAttribute("aria-pressed")).toBe(
      "true",
    );
    fireEvent.change(screen.getByLabelText("Eigene Farbe"), { target: { value: "#a1b2c3" } });

    fireEvent.click(saveButton());
    await waitFor(() => {
      expect(saveCall).toHaveBeenCalledOnce();
    });
    const [saved] = saveCall.mock.calls[0] ?? [];
    expect(saved?.measures).toEqual([
      { id: "dvr", enabled: true },
      { id: "power", enabled: true },
    ]);
    expect(saved?.color).toBe("#A1B2C3");
  });

  it("adds a picked game once, whatever the letter case of its exe", async () => {
    fingerprintCall.mockResolvedValue("c0ffee");
    open(autoProfile);
    await waitFor(() => {
      expect(consentBox().checked).toBe(true);
    });
    const spiele = screen.getByRole("heading", { name: "Spiele" }).closest("section");
    if (!spiele) throw new Error("no card");

    // The same exe in other letters: nothing changes, the consent stays.
    vi.mocked(api.pickProgram).mockResolvedValueOnce({
      name: "Valorant",
      exe: "valorant.EXE",
      class: "known",
      note: "",
    });
    fireEvent.click(within(spiele).getByRole("button", { name: "Hinzufügen" }));
    fireEvent.click(await screen.findByRole("button", { name: "EXE-Datei wählen" }));
    await waitFor(() => {
      expect(screen.queryByRole("dialog")).toBeNull();
    });
    expect(screen.getAllByRole("textbox", { name: "Anzeigename" })).toHaveLength(1);
    expect(consentBox().checked).toBe(true);

    fireEvent.click(within(spiele).getByRole("button", { name: "Hinzufügen" }));
    fireEvent.click(await screen.findByRole("button", { name: /Counter-Strike 2/ }));
    expect(
      screen
        .getAllByRole("textbox", { name: "Anzeigename" })
        .map((i) => (i as HTMLInputElement).value),
    ).toEqual(["Valorant", "Counter-Strike 2"]);
    expect(consentBox().checked).toBe(false);
  });

  it("starts a new profile from the template and saves only with a name", async () => {
    const { onClose, store } = open({
      ...profile(),
      id: "",
      name: "",
      createdAt: "",
      updatedAt: "",
    });
    expect(screen.getByRole("heading", { name: "Neues Profil" })).toBeDefined();
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Name" }));
    expect(
      screen.getByText("Ohne Spiel lässt sich das Profil nur von Hand aktivieren."),
    ).toBeDefined();
    expect(screen.queryByText("Beim Spielstart")).toBeNull();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "   " } });
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);

    // Leaving with changes asks first; "Abbrechen" in the question keeps the editor.
    vi.mocked(store.confirm).mockResolvedValueOnce(false);
    fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
    await waitFor(() => {
      expect(store.confirm).toHaveBeenCalledWith({
        title: "Änderungen verwerfen?",
        text: "Deine Änderungen an diesem Profil sind noch nicht gespeichert.",
        yes: "Verwerfen",
        danger: true,
      });
    });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("offers the kinds and icons the program names", async () => {
    const store = fakeStore();
    store.info = {
      ...store.info,
      kinds: ["gaming", "racing"],
      icons: ["gamepad", "moon", "comet"],
    };
    renderWithStore(<ProfileEditor start={autoProfile} onClose={vi.fn()} />, store);
    await screen.findByRole("switch", { name: "Energieplan" });
    const kind = screen.getByRole<HTMLSelectElement>("combobox", { name: "Typ" });
    expect(Array.from(kind.options).map((o) => o.textContent)).toEqual(["Gaming", "racing"]);
    expect(screen.getAllByRole("radio").map((r) => r.getAttribute("aria-label"))).toEqual([
      "Gamepad",
      "Mond",
      "comet",
    ]);
  });

  it("closes at once when nothing changed", async () => {
    const { onClose, store } = open(autoProfile);
    await screen.findByRole("switch", { name: "Energieplan" });
    expect(screen.getByRole("heading", { name: "Profil bearbeiten" })).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }));
    await waitFor(() => {
      expect(onClose).toHaveBeenCalledOnce();
    });
    expect(store.confirm).not.toHaveBeenCalled();
  });
});
