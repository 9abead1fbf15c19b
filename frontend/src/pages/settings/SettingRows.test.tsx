// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeStore, renderWithStore } from "../../app/testing";
import type { Settings } from "../../records";
import { SettingNumberRow, SettingSwitchRow } from "./SettingRows";

afterEach(cleanup);

function withSettings(values: Record<string, unknown>) {
  return fakeStore({
    settings: { theme: "dark-violet", reduceMotion: false, ...values } as Settings,
  });
}

describe("SettingNumberRow with factor 1000", () => {
  const title = "Live-Werte aktualisieren alle";
  const setup = () => {
    const store = withSettings({ monitorIntervalMs: 5000 });
    renderWithStore(
      <SettingNumberRow
        k="monitorIntervalMs"
        title={title}
        unit="s"
        min={1}
        max={10}
        factor={1000}
      />,
      store,
    );
    return { store, field: screen.getByRole<HTMLInputElement>("textbox", { name: title }) };
  };

  it("shows the stored milliseconds as seconds", () => {
    expect(setup().field.value).toBe("5");
  });

  it.each([
    ["0.5", 1000, "1"],
    ["12", 10000, "10"],
    ["3", 3000, "3"],
  ])("stores %j as %i ms", (typed, stored, shown) => {
    const { store, field } = setup();
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(store.patch).toHaveBeenCalledExactlyOnceWith({ monitorIntervalMs: stored });
    expect(field.value).toBe(shown);
  });

  it.each(["0,5", "abc", ""])("restores the shown value for %j without saving", (typed) => {
    const { store, field } = setup();
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(store.patch).not.toHaveBeenCalled();
    expect(field.value).toBe("5");
  });
});

describe("SettingSwitchRow", () => {
  it("saves the flipped value under its key and shows the stored one", () => {
    const store = withSettings({ minimizeToTray: true });
    const patch = vi.mocked(store.patch);
    renderWithStore(
      <SettingSwitchRow k="minimizeToTray" title="Beim Minimieren in den Infobereich" />,
      store,
    );
    const toggle = screen.getByRole("switch", { name: "Beim Minimieren in den Infobereich" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    expect(patch).toHaveBeenCalledExactlyOnceWith({ minimizeToTray: false });
    // A refused save leaves the store's value, so the switch stays where it was.
    expect(toggle.getAttribute("aria-checked")).toBe("true");
  });
});
