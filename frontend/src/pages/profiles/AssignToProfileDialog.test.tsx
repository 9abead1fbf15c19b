// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "../../api";
import { fakeStore, renderWithStore } from "../../app/testing";
import type { Profile } from "../../records";
import { AssignToProfileDialog, type AssignedProgram } from "./AssignToProfileDialog";
import { profile } from "./testProfiles";

vi.mock("../../api", () => ({ api: { saveProfile: vi.fn() } }));

const saveCall = vi.mocked(api.saveProfile);

beforeEach(() => {
  vi.resetAllMocks();
});
afterEach(cleanup);

const discord: AssignedProgram = {
  name: "Discord",
  exe: "Discord.exe",
  class: "unknown",
  note: "Sprachchat.",
};

function open(profiles: Profile[], program = discord) {
  const onClose = vi.fn();
  const store = fakeStore({ profiles });
  renderWithStore(<AssignToProfileDialog program={program} onClose={onClose} />, store);
  return { onClose, store };
}

const assignButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Zuordnen" });

describe("AssignToProfileDialog", () => {
  it("replaces a rule of the same exe in the chosen profile and saves without consent", async () => {
    const streaming = profile({
      id: "s",
      name: "Streaming",
      programs: [
        { name: "discord", exe: "discord.EXE", behavior: "close" },
        { name: "OBS", exe: "obs64.exe", behavior: "start" },
      ],
    });
    saveCall.mockImplementation((p: Profile) => Promise.resolve(p));
    const { onClose, store } = open([profile({ id: "g", name: "Gaming" }), streaming]);
    expect(screen.getByRole("dialog", { name: "Discord einem Profil zuordnen" })).toBeDefined();
    expect(
      screen.getByText(
        "Pelvaro kennt dieses Programm nicht. Prüfe, ob du es beim Spielen brauchst. Sprachchat.",
      ),
    ).toBeDefined();
    const [profileSelect, behaviorSelect] = screen.getAllByRole<HTMLSelectElement>("combobox");
    expect(profileSelect?.value).toBe("g");
    expect(behaviorSelect?.value).toBe("close");
    fireEvent.change(profileSelect as HTMLSelectElement, { target: { value: "s" } });
    fireEvent.change(behaviorSelect as HTMLSelectElement, { target: { value: "keep" } });
    fireEvent.click(assignButton());

    await waitFor(() => {
      expect(onClose).toHaveBeenCalledOnce();
    });
    expect(saveCall).toHaveBeenCalledWith(
      {
        ...streaming,
        programs: [
          { name: "OBS", exe: "obs64.exe", behavior: "start" },
          { name: "Discord", exe: "Discord.exe", behavior: "keep" },
        ],
      },
      false,
    );
    expect(store.reload).toHaveBeenCalledOnce();
    expect(store.shown).toEqual([["Discord ist jetzt in „Streaming“.", "ok"]]);
  });

  it("is refused for a profile that starts by itself and changes nothing", async () => {
    const auto = profile({ id: "a", name: "Turnier", auto: "auto", autoConsent: "c0ffee" });
    const before = structuredClone(auto);
    saveCall.mockRejectedValueOnce(
      "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.",
    );
    const { onClose, store } = open([auto], { ...discord, class: "known" });
    expect(screen.queryByText(/Pelvaro kennt dieses Programm nicht/)).toBeNull();
    fireEvent.click(assignButton());
    await waitFor(() => {
      expect(store.shown).toEqual([
        [
          "Die direkte automatische Aktivierung muss für diesen Profilstand bestätigt werden.",
          "bad",
        ],
      ]);
    });
    expect(saveCall.mock.calls[0]?.[1]).toBe(false);
    expect(auto).toEqual(before);
    expect(store.reload).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(assignButton().disabled).toBe(false);
  });

  it("cannot assign without a profile", () => {
    open([]);
    expect(assignButton().disabled).toBe(true);
  });
});
