// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore, report, reportItem } from "../../app/testing";
import type { Profile } from "../../records";
import { ProfilesView } from "./ProfilesView";
import { preview, profile } from "./testProfiles";

vi.mock("../../api", () => ({
  api: {
    deactivate: vi.fn(),
    duplicateProfile: vi.fn(),
    deleteProfile: vi.fn(),
    openImport: vi.fn(),
    importProfiles: vi.fn(),
    measures: vi.fn(),
    fingerprint: vi.fn(),
  },
}));

beforeEach(() => {
  vi.resetAllMocks();
  vi.mocked(api.measures).mockResolvedValue({ categories: [], measures: [] });
});
afterEach(cleanup);

const gaming = profile({
  id: "p1",
  name: "Gaming",
  kind: "performance",
  updatedAt: "2026-12-20T10:00:00+01:00",
  games: ["A", "B", "C", "D", "E"].map((n) => ({ name: `Spiel ${n}`, exe: `${n}.exe` })),
  measures: [
    { id: "power", enabled: true },
    { id: "dvr", enabled: false },
  ],
  programs: [{ name: "Discord", exe: "discord.exe", behavior: "close" }],
  auto: "auto",
});
const desktop = profile({ id: "p2", name: "Desktop", kind: "racing", description: "Ruhig" });

function open(profiles: Profile[], activeId: string | null = null) {
  const activate = vi.fn();
  const store = fakeStore({
    profiles,
    active:
      activeId === null
        ? null
        : {
            ...report("active", []),
            session: { ...report("active", []).session, profileId: activeId },
          },
  });
  const showReport = vi.fn();
  renderWithStore(<ProfilesView activate={activate} showReport={showReport} />, store);
  return { activate, showReport, store };
}

const card = (name: string) => screen.getByRole("group", { name });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("ProfilesView cards", () => {
  it("shows each profile's facts, and for the active one only duplicating and deactivating", async () => {
    vi.mocked(api.deactivate).mockResolvedValue(report("restored", []));
    const { activate, store } = open([gaming, desktop], "p1");
    const first = within(card("Gaming"));
    expect(first.getByText("Aktiv")).toBeDefined();
    expect(first.getByText("Leistung, geändert 20.12.2026")).toBeDefined();
    expect(first.getByText("Keine Beschreibung")).toBeDefined();
    expect(first.getAllByText(/^Spiel /).map((b) => b.textContent)).toEqual([
      "Spiel A",
      "Spiel B",
      "Spiel C",
    ]);
    for (const text of ["+2", "1 Optimierung", "1 Programm", "Startet automatisch"])
      expect(first.getByText(text)).toBeDefined();
    expect(button("Gaming bearbeiten").disabled).toBe(true);
    expect(button("Gaming löschen").disabled).toBe(true);
    expect(button("Gaming duplizieren").disabled).toBe(false);

    // A kind without label shows its id; a profile without games has no auto badge.
    const second = within(card("Desktop"));
    expect(second.getByText("racing, geändert 20.12.2026")).toBeDefined();
    expect(second.getByText("Ruhig")).toBeDefined();
    expect(second.queryByText("Fragt bei Spielstart")).toBeNull();
    fireEvent.click(second.getByRole("button", { name: "Aktivieren" }));
    expect(activate).toHaveBeenCalledWith("p2");

    fireEvent.click(first.getByRole("button", { name: "Deaktivieren" }));
    await waitFor(() => {
      expect(store.reload).toHaveBeenCalledOnce();
    });
    expect(store.shown).toEqual([["Der vorherige Zustand ist wiederhergestellt.", "ok"]]);
  });

  it("hands a restore that left a value open to the report instead of saying it is done", async () => {
    const left = report("partial", [reportItem(1, "restore_failed")]);
    vi.mocked(api.deactivate).mockResolvedValue(left);
    const { showReport, store } = open([gaming], "p1");
    fireEvent.click(within(card("Gaming")).getByRole("button", { name: "Deaktivieren" }));
    await waitFor(() => {
      expect(showReport).toHaveBeenCalledWith(left);
    });
    expect(store.reload).toHaveBeenCalledOnce();
    expect(store.shown).toEqual([]);
  });

  it("deletes only after the question is answered with yes", async () => {
    vi.mocked(api.deleteProfile).mockResolvedValue(null);
    const { store } = open([gaming, desktop]);
    vi.mocked(store.confirm).mockResolvedValueOnce(false);
    fireEvent.click(button("Desktop löschen"));
    await waitFor(() => {
      expect(store.confirm).toHaveBeenCalledWith({
        title: "„Desktop“ löschen?",
        text: "Das Profil wird dauerhaft gelöscht. Windows-Einstellungen ändern sich dadurch nicht. Über „Exportieren“ kannst du es vorher sichern.",
        yes: "Löschen",
        danger: true,
      });
    });
    expect(api.deleteProfile).not.toHaveBeenCalled();

    fireEvent.click(button("Desktop löschen"));
    await waitFor(() => {
      expect(store.reload).toHaveBeenCalledOnce();
    });
    expect(api.deleteProfile).toHaveBeenCalledWith("p2");
    expect(store.shown).toEqual([["„Desktop“ gelöscht.", "ok"]]);
  });

  it("offers a new profile when there is none, and no export", () => {
    open([]);
    expect(screen.getByText("Noch keine Profile")).toBeDefined();
    expect(button("Exportieren").disabled).toBe(true);
    fireEvent.click(screen.getAllByRole("button", { name: "Neues Profil" })[1] as HTMLElement);
    expect(screen.getByRole("heading", { name: "Neues Profil" })).toBeDefined();
    expect(screen.getByRole("button", { name: "Speichern" })).toBeDefined();
  });
});

describe("ProfilesView import", () => {
  it("shows nothing for a cancelled file dialog", async () => {
    vi.mocked(api.openImport).mockResolvedValue(null);
    const { store } = open([gaming]);
    fireEvent.click(button("Importieren"));
    await waitFor(() => {
      expect(api.openImport).toHaveBeenCalledOnce();
    });
    await waitFor(() => {
      expect(button("Importieren").disabled).toBe(false);
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(store.shown).toEqual([]);
  });

  it("closes the review, reloads and counts what was stored", async () => {
    vi.mocked(api.openImport).mockResolvedValue({
      content: "x",
      previews: [
        preview({ profile: profile({ name: "A" }) }),
        preview({ profile: profile({ name: "B" }) }),
      ],
    });
    vi.mocked(api.importProfiles).mockResolvedValue([profile(), profile()]);
    const { store } = open([gaming]);
    fireEvent.click(button("Importieren"));
    fireEvent.click(await screen.findByRole("button", { name: "2 Profile importieren" }));
    await waitFor(() => {
      expect(store.shown).toEqual([["2 Profile importiert.", "ok"]]);
    });
    expect(store.reload).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
