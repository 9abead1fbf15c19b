// @vitest-environment jsdom
import { cleanup, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Profile, UpdateInfo } from "../records";
import { Sidebar } from "./Sidebar";
import { fakeStore, renderWithStore, report } from "./testing";
import { UpdateBanner } from "./UpdateBanner";

vi.mock("../api", () => ({ api: {} }));

afterEach(cleanup);

const gaming = { id: "p1", name: "Gaming", icon: "rocket", color: "#8b5cf6" } as Profile;

function update(fields: Partial<UpdateInfo>): UpdateInfo {
  return {
    current: "0.12.0",
    channel: "stable",
    snoozed: false,
    available: {
      version: "0.13.0",
      channel: "beta",
      date: "2026-12-20",
      notes: { summary: "Schnellere Profile." },
    },
    ...fields,
  };
}

function sidebar(fields: Parameters<typeof fakeStore>[0]) {
  renderWithStore(<Sidebar route="profiles" go={vi.fn()} />, fakeStore(fields));
  return screen.getByTestId("active-profile");
}

describe("Sidebar", () => {
  it("marks the current route", () => {
    sidebar({});
    expect(screen.getByRole("button", { name: "Profile" }).getAttribute("aria-current")).toBe(
      "page",
    );
    expect(screen.getByRole("button", { name: "Dashboard" }).getAttribute("aria-current")).toBe(
      null,
    );
  });

  it.each([
    ["no session", {}, "Kein Profil aktivWindows im Normalzustand", null],
    [
      "the active profile",
      { profiles: [gaming], active: report("active", []) },
      "GamingAktiv",
      "rgba(139, 92, 246, 0.2)",
    ],
    [
      "a deleted active profile",
      { profiles: [], active: report("active", []) },
      "GamingAktiv",
      null,
    ],
  ])("shows %s", (_, fields, text, tint) => {
    const button = sidebar(fields);
    expect(button.textContent).toBe(text);
    const tile = button.firstElementChild as HTMLElement;
    expect(tile.style.backgroundColor || null).toBe(tint);
  });

  it("puts a dot on the settings while a release is available, snoozed or not", () => {
    sidebar({ update: update({ snoozed: true }) });
    expect(
      within(screen.getByRole("button", { name: "Einstellungen" })).getByRole("img", {
        name: "Update verfügbar",
      }),
    ).toBeDefined();
  });
});

describe("UpdateBanner", () => {
  const banner = (info: UpdateInfo | null) =>
    renderWithStore(
      <UpdateBanner onNotes={vi.fn()} onInstall={vi.fn()} />,
      fakeStore({ update: info }),
    );

  it("tells what is installed and what is offered", () => {
    banner(update({}));
    expect(screen.getByText("Ein neues Update für Pelvaro ist verfügbar.")).toBeDefined();
    expect(
      screen.getByText(/^Installiert 0\.12\.0, verfügbar 0\.13\.0 vom 20\.12\.2026/),
    ).toBeDefined();
    expect(screen.getByText("beta")).toBeDefined();
    expect(screen.getByText("Schnellere Profile.")).toBeDefined();
  });

  it.each([
    ["snoozed", update({ snoozed: true })],
    ["without a release", update({ available: null })],
    ["without update info", null],
  ])("stays away %s", (_, info) => {
    banner(info);
    expect(screen.queryByText("Ein neues Update für Pelvaro ist verfügbar.")).toBeNull();
  });
});
