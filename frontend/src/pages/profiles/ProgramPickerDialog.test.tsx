// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { renderWithStore } from "../../app/testing";
import { ProgramPickerDialog, type PickTarget } from "./ProgramPickerDialog";
import { process } from "./testProfiles";

vi.mock("../../api", () => ({ api: { processes: vi.fn(), pickProgram: vi.fn() } }));

const pickCall = vi.mocked(api.pickProgram);

beforeEach(() => {
  vi.resetAllMocks();
  vi.mocked(api.processes).mockResolvedValue([
    process("steam.exe", { app: "Steam", memory: 200 }),
    process("tool.exe", {
      app: "Tool",
      class: "unknown",
      note: "Unbekannte Herkunft.",
      memory: 900,
    }),
    process("lsass.exe", { app: "LSA", class: "protected" }),
  ]);
});
afterEach(cleanup);

function open(target: PickTarget) {
  const onPick = vi.fn();
  const onClose = vi.fn();
  return {
    onPick,
    onClose,
    ...renderWithStore(<ProgramPickerDialog target={target} onPick={onPick} onClose={onClose} />),
  };
}

describe("ProgramPickerDialog", () => {
  it("lists running programs biggest first without protected ones, and says when none matches", async () => {
    open("game");
    expect(screen.getByRole("dialog", { name: "Spiel hinzufügen" })).toBeDefined();
    await screen.findByRole("button", { name: /Steam/ });
    const names = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(names).toEqual(["Tooltool.exe", "Steamsteam.exe"]);
    expect(screen.queryByRole("button", { name: "WSL hinzufügen" })).toBeNull();

    fireEvent.change(screen.getByRole("searchbox", { name: "Laufende Programme durchsuchen" }), {
      target: { value: "lsass" },
    });
    expect(
      screen.getByText("Kein laufendes Programm passt. Wähle stattdessen die EXE-Datei."),
    ).toBeDefined();
  });

  it("picks an unknown game at once, but asks before adding it as a program", async () => {
    const game = open("game");
    fireEvent.click(await screen.findByRole("button", { name: /Tool/ }));
    expect(game.onPick).toHaveBeenCalledWith("Tool", "tool.exe");
    cleanup();

    const program = open("program");
    fireEvent.click(await screen.findByRole("button", { name: /Tool/ }));
    expect(program.onPick).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Tool ist Pelvaro nicht bekannt" })).toBeDefined();
    expect(
      screen.getByText(
        "Prüfe, ob du das Programm beim Spielen wirklich nicht brauchst. Unbekannte Herkunft.",
      ),
    ).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "Zurück" }));
    fireEvent.click(await screen.findByRole("button", { name: /Tool/ }));
    fireEvent.click(screen.getByRole("button", { name: "Trotzdem hinzufügen" }));
    expect(program.onPick).toHaveBeenCalledWith("Tool", "tool.exe");
  });

  it("offers WSL for programs", async () => {
    const { onPick } = open("program");
    expect(screen.getByRole("dialog", { name: "Programm hinzufügen" })).toBeDefined();
    fireEvent.click(screen.getByRole("button", { name: "WSL hinzufügen" }));
    expect(onPick).toHaveBeenCalledWith("WSL", "wsl");
    await waitFor(() => {
      expect(api.processes).toHaveBeenCalledOnce();
    });
  });

  it("refuses a protected EXE file, ignores a cancelled one and takes a known one", async () => {
    const { onPick, store } = open("program");
    await screen.findByRole("button", { name: /Steam/ });
    // The button is busy until the answer before has been drawn.
    const chooseFile = async () => {
      const button = await screen.findByRole("button", { name: "EXE-Datei wählen" });
      await waitFor(() => {
        expect(button.hasAttribute("disabled")).toBe(false);
      });
      fireEvent.click(button);
    };

    pickCall.mockResolvedValueOnce({
      name: "Windows-Anmeldung",
      exe: "winlogon.exe",
      class: "protected",
      note: "Ohne sie meldet Windows dich ab.",
    });
    await chooseFile();
    await waitFor(() => {
      expect(store.shown).toEqual([
        ["Windows-Anmeldung ist geschützt. Ohne sie meldet Windows dich ab.", "bad"],
      ]);
    });

    pickCall.mockResolvedValueOnce(null);
    await chooseFile();
    await waitFor(() => {
      expect(pickCall).toHaveBeenCalledTimes(2);
    });
    expect(screen.getByRole("dialog", { name: "Programm hinzufügen" })).toBeDefined();

    pickCall.mockResolvedValueOnce({ name: "OBS", exe: "obs64.exe", class: "known", note: "" });
    await chooseFile();
    await waitFor(() => {
      expect(onPick).toHaveBeenCalledWith("OBS", "obs64.exe");
    });
    expect(onPick).toHaveBeenCalledOnce();
    expect(store.shown).toHaveLength(1);
  });
});
