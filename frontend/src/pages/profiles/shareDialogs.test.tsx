// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { deferred, renderWithStore } from "../../app/testing";
import type { ImportReview } from "../../records";
import { ProfileExportDialog } from "./ProfileExportDialog";
import { ProfileImportDialog } from "./ProfileImportDialog";
import { preview, profile } from "./testProfiles";

vi.mock("../../api", () => ({ api: { exportProfiles: vi.fn(), importProfiles: vi.fn() } }));

const exportCall = vi.mocked(api.exportProfiles);
const importCall = vi.mocked(api.importProfiles);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

const three = [
  profile({ id: "a", name: "Gaming" }),
  profile({ id: "b", name: "Streaming" }),
  profile({ id: "c", name: "Desktop" }),
];

function openExport() {
  const onClose = vi.fn();
  return {
    onClose,
    ...renderWithStore(<ProfileExportDialog profiles={three} onClose={onClose} />),
  };
}

const box = (name: string) => screen.getByRole<HTMLInputElement>("checkbox", { name });
const primary = (name: RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });

describe("ProfileExportDialog", () => {
  it("exports the ids in the order they were ticked and stays open when the file dialog is cancelled", async () => {
    const { onClose } = openExport();
    expect(box("Alle Profile").checked).toBe(true);
    expect(box("Symbol und Farbe mit exportieren").checked).toBe(true);
    expect(primary(/speichern$/).textContent).toBe("3 Profile speichern");

    fireEvent.click(box("Gaming"));
    expect(box("Alle Profile").checked).toBe(false);
    fireEvent.click(box("Streaming"));
    expect(primary(/speichern$/).textContent).toBe("1 Profil speichern");
    fireEvent.click(box("Gaming"));
    fireEvent.click(box("Symbol und Farbe mit exportieren"));

    exportCall.mockResolvedValueOnce(false);
    fireEvent.click(primary(/speichern$/));
    await waitFor(() => {
      expect(exportCall).toHaveBeenCalledWith(["c", "a"], false);
    });
    // The button takes clicks again once the first answer is in; a click before that is lost.
    await waitFor(() => {
      expect(primary(/speichern$/).disabled).toBe(false);
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(box("Gaming").checked).toBe(true);

    exportCall.mockResolvedValueOnce(true);
    fireEvent.click(primary(/speichern$/));
    await waitFor(() => {
      expect(onClose).toHaveBeenCalledOnce();
    });
  });

  it("selects all or none through „Alle Profile“", () => {
    openExport();
    fireEvent.click(box("Alle Profile"));
    expect([box("Gaming"), box("Streaming"), box("Desktop")].map((b) => b.checked)).toEqual([
      false,
      false,
      false,
    ]);
    expect(primary(/speichern$/).disabled).toBe(true);
    fireEvent.click(box("Alle Profile"));
    expect(primary(/speichern$/).textContent).toBe("3 Profile speichern");
  });
});

function openImport(review: ImportReview) {
  const onImported = vi.fn();
  const onClose = vi.fn();
  return {
    onImported,
    onClose,
    ...renderWithStore(
      <ProfileImportDialog review={review} onImported={onImported} onClose={onClose} />,
    ),
  };
}

const action = (name: string) =>
  screen.getByRole<HTMLSelectElement>("combobox", { name: `Aktion für ${name}` });
const optionTexts = (select: HTMLSelectElement) =>
  Array.from(select.options).map((o) => o.textContent);

describe("ProfileImportDialog", () => {
  it("starts with everything skipped when every profile is there unchanged", () => {
    openImport({
      content: "{}",
      previews: [
        preview({ profile: profile({ name: "Gaming" }), existing: "a", identical: true }),
        preview({ profile: profile({ name: "Desktop" }), existing: "c", identical: true }),
      ],
    });
    expect(action("Gaming").value).toBe("skip");
    expect(action("Desktop").value).toBe("skip");
    expect(screen.getAllByText("Dieses Profil ist schon unverändert vorhanden.")).toHaveLength(2);
    const button = primary(/importieren$/);
    expect(button.textContent).toBe("0 Profile importieren");
    expect(button.disabled).toBe(true);
  });

  it("shows what each profile does and imports with the decisions in file order", async () => {
    const review: ImportReview = {
      content: "share file text",
      previews: [
        preview({
          profile: profile({
            name: "Gaming",
            games: [
              { name: "CS2", exe: "cs2.exe" },
              { name: "Valorant", exe: "VALORANT.exe" },
            ],
            measures: [
              { id: "power", enabled: true },
              { id: "dvr", enabled: false },
            ],
            programs: [
              { name: "Discord", exe: "discord.exe", behavior: "close" },
              { name: "Steam", exe: "steam.exe", behavior: "optional" },
              { name: "OBS", exe: "obs64.exe", behavior: "start" },
              { name: "Spotify", exe: "spotify.exe", behavior: "keep" },
            ],
          }),
          existing: "a",
          warnings: ["Das Symbol „foo“ gibt es nicht."],
        }),
        preview({ profile: profile({ name: "Neu", description: "Frisch" }) }),
      ],
    };
    const { onImported, store } = openImport(review);
    expect(optionTexts(action("Gaming"))).toEqual([
      "Als Kopie anlegen",
      "Vorhandenes ersetzen",
      "Überspringen",
    ]);
    expect(optionTexts(action("Neu"))).toEqual(["Importieren", "Überspringen"]);
    expect(screen.getByText("Ein Profil mit diesem Namen ist schon vorhanden.")).toBeDefined();
    expect(screen.getByText("Das Symbol „foo“ gibt es nicht.")).toBeDefined();

    const gaming = action("Gaming").closest("li");
    if (!gaming) throw new Error("no box");
    const facts = Array.from(gaming.querySelectorAll("dd")).map((d) => d.textContent);
    expect(facts).toEqual(["CS2 (cs2.exe), Valorant (VALORANT.exe)", "1", "Discord, Steam", "OBS"]);
    const neu = action("Neu").closest("li");
    if (!neu) throw new Error("no box");
    expect(within(neu).getByText("Frisch")).toBeDefined();
    expect(Array.from(neu.querySelectorAll("dd")).map((d) => d.textContent)).toEqual([
      "Keine",
      "0",
      "Nichts",
      "Nichts",
    ]);

    expect(primary(/importieren$/).textContent).toBe("2 Profile importieren");
    fireEvent.change(action("Gaming"), { target: { value: "replace" } });
    fireEvent.change(action("Neu"), { target: { value: "skip" } });
    expect(primary(/importieren$/).textContent).toBe("1 Profil importieren");

    const held = deferred<never>();
    importCall.mockReturnValueOnce(held.promise);
    fireEvent.click(primary(/importieren$/));
    expect(importCall).toHaveBeenCalledWith("share file text", ["replace", "skip"]);
    held.reject("Das aktive Profil kann nicht ersetzt werden. Bitte zuerst deaktivieren.");
    await waitFor(() => {
      expect(store.shown).toEqual([
        ["Das aktive Profil kann nicht ersetzt werden. Bitte zuerst deaktivieren.", "bad"],
      ]);
    });
    expect(onImported).not.toHaveBeenCalled();
    expect(action("Gaming").value).toBe("replace");

    importCall.mockResolvedValueOnce([profile()]);
    fireEvent.change(action("Gaming"), { target: { value: "copy" } });
    fireEvent.click(primary(/importieren$/));
    await waitFor(() => {
      expect(onImported).toHaveBeenCalledWith(1);
    });
  });
});
