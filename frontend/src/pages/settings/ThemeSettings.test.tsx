// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore } from "../../app/testing";
import { presetThemes, type Theme } from "../../kit";
import type { Settings } from "../../records";
import { ThemeSettings } from "./ThemeSettings";

vi.mock("../../api", () => ({
  api: { saveTheme: vi.fn(), deleteTheme: vi.fn(), exportTheme: vi.fn(), importTheme: vi.fn() },
}));
const mocked = vi.mocked(api);

const midnight = presetThemes.find((t) => t.id === "midnight-purple") as Theme;
const own: Theme = { id: "u1", name: "Grün", colors: { ...midnight.colors, accent: "#22aa55" } };

beforeEach(() => {
  vi.resetAllMocks();
  document.documentElement.removeAttribute("style");
});
afterEach(cleanup);

const root = () => document.documentElement.style;
function open(theme = "dark-violet", themes: Theme[] = [own]) {
  const store = fakeStore({
    settings: { theme, reduceMotion: false } as Settings,
    themes,
  });
  return renderWithStore(<ThemeSettings />, store);
}
const hex = (label: string) => screen.getByRole("textbox", { name: `${label} als HEX` });
const type = (label: string, value: string) => {
  fireEvent.change(hex(label), { target: { value } });
};

describe("ThemeSettings", () => {
  it("starts a new theme from the chosen theme's colours and previews each valid edit", () => {
    open("midnight-purple");
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    expect(screen.getByRole("heading", { name: "Eigenes Design" })).toBeDefined();
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Name" }).value).toBe(
      "Mein Design",
    );
    expect((hex("Akzentfarbe") as HTMLInputElement).value).toBe(midnight.colors.accent);

    type("Akzentfarbe", "8b5cf6");
    expect((hex("Akzentfarbe") as HTMLInputElement).value).toBe("#8b5cf6");
    expect(root().getPropertyValue("--c-accent")).toBe("#8b5cf6");

    // An unfinished colour freezes the preview and blocks saving.
    type("Akzentfarbe", " #123");
    expect((hex("Akzentfarbe") as HTMLInputElement).value).toBe("#123");
    expect(hex("Akzentfarbe").getAttribute("aria-invalid")).toBe("true");
    expect(root().getPropertyValue("--c-accent")).toBe("#8b5cf6");
    expect(screen.getByText("Jede Farbe braucht einen HEX-Wert wie #8B5CF6.")).toBeDefined();
    expect(screen.getByRole("button", { name: "Speichern" }).hasAttribute("disabled")).toBe(true);
  });

  it("warns about unreadable pairs without blocking saving", () => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    type("Text", "#ffffff");
    type("Karten", "#ffffff");
    type("Sekundärer Text", "#4a4a4a");
    expect(
      screen.getByText(
        "Schwer lesbar: Text auf Karten. Mehr Kontrast zwischen Text und Fläche hilft.",
      ),
    ).toBeDefined();
    expect(screen.getByRole("button", { name: "Speichern" }).hasAttribute("disabled")).toBe(false);
  });

  it("blocks saving a blank name", () => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "  " } });
    expect(screen.getByRole("button", { name: "Speichern" }).hasAttribute("disabled")).toBe(true);
  });

  it("saves, reloads the list and chooses the stored theme", async () => {
    const { store } = open();
    mocked.saveTheme.mockResolvedValue({ ...own, id: "new-id", name: "Mein Design" });
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    fireEvent.click(screen.getByRole("button", { name: "Speichern" }));
    await waitFor(() => {
      expect(store.patch).toHaveBeenCalledWith({ theme: "new-id" });
    });
    expect(mocked.saveTheme.mock.calls[0]?.[0]).toMatchObject({ id: "", name: "Mein Design" });
    expect(store.reloadThemes).toHaveBeenCalled();
    expect(store.shown).toContainEqual(["Design gespeichert.", "ok"]);
    expect(screen.queryByRole("button", { name: "Speichern" })).toBeNull();
  });

  it("keeps the editor and its preview open when saving fails", async () => {
    const { store } = open();
    mocked.saveTheme.mockRejectedValue("Der Name muss 1 bis 60 Zeichen lang sein.");
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    type("Akzentfarbe", "#123456");
    fireEvent.click(screen.getByRole("button", { name: "Speichern" }));
    await waitFor(() => {
      expect(store.shown).toContainEqual(["Der Name muss 1 bis 60 Zeichen lang sein.", "bad"]);
    });
    expect(screen.getByRole("button", { name: "Speichern" })).toBeDefined();
    expect(root().getPropertyValue("--c-accent")).toBe("#123456");
    expect(store.patch).not.toHaveBeenCalled();
  });

  it.each([
    ["cancelling", () => fireEvent.click(screen.getByRole("button", { name: "Abbrechen" }))],
    ["choosing a tile", () => fireEvent.click(screen.getByRole("button", { name: /Dark Violet/ }))],
  ])("drops the preview when %s", (_name, end) => {
    open();
    fireEvent.click(screen.getByRole("button", { name: "Grün bearbeiten" }));
    expect(screen.getByRole("heading", { name: "Design bearbeiten" })).toBeDefined();
    expect(root().getPropertyValue("--c-accent")).toBe("#22aa55");
    end();
    expect(root().getPropertyValue("--c-accent")).toBe(presetThemes[0]?.colors.accent);
    expect(screen.queryByRole("heading", { name: "Design bearbeiten" })).toBeNull();
  });

  it("goes back to the chosen theme's colours when the section is left mid-edit", () => {
    const view = open();
    fireEvent.click(screen.getByRole("button", { name: "Eigenes Design erstellen" }));
    type("Akzentfarbe", "#00ff00");
    expect(root().getPropertyValue("--c-accent")).toBe("#00ff00");
    view.unmount();
    expect(root().getPropertyValue("--c-accent")).toBe(presetThemes[0]?.colors.accent);
  });

  it("offers going back to the standard only away from Dark Violet", () => {
    open();
    expect(screen.queryByRole("button", { name: "Auf Standard zurücksetzen" })).toBeNull();
    cleanup();
    const { store } = open("u1");
    expect(screen.getByRole("button", { name: /Grün/, pressed: true })).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "Auf Standard zurücksetzen" }));
    expect(store.patch).toHaveBeenCalledWith({ theme: "dark-violet" });
  });

  it("falls back to Dark Violet after deleting the chosen theme", async () => {
    const { store } = open("u1");
    mocked.deleteTheme.mockResolvedValue(null);
    fireEvent.click(screen.getByRole("button", { name: "Grün löschen" }));
    await waitFor(() => {
      expect(store.reloadThemes).toHaveBeenCalled();
    });
    expect(store.confirm).toHaveBeenCalledWith(
      expect.objectContaining({ title: "„Grün“ löschen?", yes: "Löschen", danger: true }),
    );
    expect(mocked.deleteTheme).toHaveBeenCalledWith("u1");
    expect(store.patch).toHaveBeenCalledWith({ theme: "dark-violet" });
    expect(store.shown).toContainEqual(["Design gelöscht.", "ok"]);
  });

  it("names an imported theme without choosing it; a cancelled dialog says nothing", async () => {
    const { store } = open();
    mocked.importTheme.mockResolvedValueOnce(null).mockResolvedValueOnce(own);
    const importButton = screen.getByRole("button", { name: "Importieren" });
    fireEvent.click(importButton);
    await waitFor(() => {
      expect(mocked.importTheme).toHaveBeenCalledTimes(1);
    });
    expect(store.shown).toEqual([]);
    fireEvent.click(importButton);
    await waitFor(() => {
      expect(store.shown).toEqual([["„Grün“ importiert.", "ok"]]);
    });
    expect(store.reloadThemes).toHaveBeenCalledTimes(1);
    expect(store.patch).not.toHaveBeenCalled();
  });
});
