// The main window's frame in Debian's chromium against pelvaro-test-host: its start, the plan
// review of a profile, the sidebar, the overlay page and settings saved close together.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { ipc, startSession, until } from "./harness.mjs";

let session, port, control, command, waitForWindow;

// A page with what it reports: errors, the program's commands in the order sent, the events.
async function openPage(address, prepare) {
  return session.openPage(address, { prepare });
}

async function ready(page) {
  await page.getByRole("navigation", { name: "Bereiche" }).waitFor();
}

const sidebarProfile = (page) => page.getByTestId("active-profile");

before(async () => {
  session = await startSession({ name: "shell" });
  ({ port, control, command, waitForWindow } = session);
});

after(async () => {
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  // Before the reset, so that its event does not wait for the next page.
  if ((await command("active_report")) !== null) await command("deactivate_profile");
  await control("reset", {});
});

describe("the main window's start", () => {
  it("reads everything first and says app_ready last", async () => {
    const { page, seen } = await openPage("index.html");
    await ready(page);
    await until("app_ready", () => seen.commands.includes("app_ready"));
    // Give a late call the chance to show up after app_ready.
    await page.waitForTimeout(300);
    const sorted = (list) => [...list].sort();
    // The pages render from the fourth step on; their own reads are not the start's.
    const start = new Set([
      "app_info",
      "get_settings",
      "list_themes",
      "active_report",
      "list_profiles",
      "get_update_info",
      "snapshot",
      "app_ready",
    ]);
    const commands = seen.commands.filter((name) => start.has(name));
    assert.deepEqual(sorted(commands.slice(0, 3)), [
      "app_info",
      "get_settings",
      "list_themes",
    ]);
    assert.deepEqual(sorted(commands.slice(3, 5)), ["active_report", "list_profiles"]);
    assert.deepEqual(commands.slice(5), ["get_update_info", "snapshot", "app_ready"]);
    // The readiness mark is for the tests; the task bar keeps showing the program's name.
    assert.equal(await page.title(), "Pelvaro");
    assert.equal(
      await sidebarProfile(page).innerText(),
      "Kein Profil aktiv\nWindows im Normalzustand",
    );
    assert.deepEqual(seen.errors, []);
    await session.shot(page, "start");
  });

  it("shows the error page when the themes cannot be read", async () => {
    const text = "Die Designs konnten nicht gelesen werden.";
    const { page, seen } = await openPage("index.html", (page) =>
      page.route(`${ipc}/list_themes`, (route) =>
        route.fulfill({
          status: 400,
          contentType: "application/json",
          headers: {
            "Access-Control-Allow-Origin": `http://127.0.0.1:${port}`,
          },
          body: JSON.stringify(text),
        }),
      ),
    );
    await page.getByRole("heading", { name: "Pelvaro konnte nicht geladen werden" }).waitFor();
    assert.equal(await page.getByText(text).count(), 1);
    assert.equal(await page.getByRole("navigation", { name: "Bereiche" }).count(), 0);
    await page.waitForTimeout(300);
    assert.ok(!seen.commands.includes("app_ready"), JSON.stringify(seen.commands));
  });
});

describe("the title bar", () => {
  it("drives the window through the shell's own commands", async () => {
    const { page } = await openPage("index.html");
    await ready(page);
    await page.getByRole("button", { name: "Maximieren" }).click();
    await until(
      "the window is maximised",
      async () => (await control("state")).windows.main.maximized,
    );
    // The page learns the new state at the next resize of its window.
    await page.setViewportSize({ width: 1300, height: 820 });
    await page.getByRole("button", { name: "Verkleinern" }).click();
    await page.getByRole("button", { name: "Minimieren" }).click();
    const main = await until("the window is minimised", async () => {
      const state = (await control("state")).windows.main;
      return state.minimized ? state : null;
    });
    assert.equal(main.maximized, false);
    await page.getByRole("button", { name: "Schließen" }).click();
    await until("closing is asked", async () =>
      (await control("state")).windows.main.operations.includes("request_close"),
    );
  });
});

describe("the plan review", () => {
  it("applies only the ticked steps, shows the report, and the sidebar follows", async () => {
    const { page } = await openPage("index.html");
    await ready(page);
    await waitForWindow("main");
    const profile = (await command("list_profiles")).find((p) => p.name === "Maximale Performance");
    assert.ok(profile);
    const plan = await command("plan_profile", { id: profile.id });
    const steps = plan.items.filter((item) => item.state === "change" && item.selected);
    assert.ok(steps.length >= 2, JSON.stringify(plan.items));
    const [dropped, ...kept] = steps;

    // What the prompt's "activate" sends; the window opens the review for the game's profile.
    await control("emit", { event: "review-profile", payload: profile.id });
    const review = page.getByRole("dialog", {
      name: "„Maximale Performance“ aktivieren",
    });
    await review.waitFor();
    await review.getByRole("checkbox", { name: dropped.title }).uncheck();
    const execute =
      kept.length === 1 ? "1 Änderung ausführen" : `${kept.length} Änderungen ausführen`;
    await review.getByRole("button", { name: execute }).click();

    const done = page.getByRole("dialog", {
      name: "„Maximale Performance“ ist aktiv",
    });
    await done.waitFor();
    assert.equal(await done.getByText("Alle Änderungen sind ausgeführt und geprüft.").count(), 1);
    assert.equal(await done.getByTestId("report-item").count(), kept.length);
    const report = await command("active_report");
    assert.deepEqual(
      report.items.map((item) => item.title).sort(),
      kept.map((item) => item.title).sort(),
    );
    assert.equal(report.session.trigger, "Spielstart");
    await until("the sidebar shows the profile", async () =>
      (await sidebarProfile(page).innerText()).startsWith("Maximale Performance\nAktiv"),
    );
    await done.getByRole("button", { name: "Fertig" }).click();
    await done.waitFor({ state: "detached" });

    // Switched off elsewhere (the tray, a hotkey): the event alone brings the sidebar back.
    await command("deactivate_profile");
    await until("the sidebar shows no profile", async () =>
      (await sidebarProfile(page).innerText()).startsWith("Kein Profil aktiv"),
    );
  });
});

describe("a dialog over the window's frame", () => {
  // Whether a click at the middle of the element reaches it, or something lies above it.
  async function onTop(locator) {
    return locator.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return hit !== null && element.contains(hit);
    });
  }

  it("leaves the title bar and the toasts usable and gives up Escape only when idle", async () => {
    const { page, seen } = await openPage("index.html");
    await ready(page);
    await waitForWindow("main");
    const profile = (await command("list_profiles")).find((p) => p.name === "Maximale Performance");
    // The review a game start opens by itself.
    await control("emit", { event: "review-profile", payload: profile.id });
    const review = page.getByRole("dialog", { name: "„Maximale Performance“ aktivieren" });
    await review.waitFor();

    const minimise = page.getByRole("button", { name: "Minimieren" });
    const drag = page.getByTestId("drag-region");
    assert.ok(await onTop(minimise));
    assert.ok(await onTop(drag));
    // A toast raised while the dialog is open: a reload that fails.
    const failure = "Die Profile konnten nicht gelesen werden.";
    await page.route(`${ipc}/list_profiles`, (route) =>
      route.fulfill({
        status: 400,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": `http://127.0.0.1:${port}` },
        body: JSON.stringify(failure),
      }),
    );
    await control("emit", { event: "session-changed", payload: null });
    const toast = page.getByRole("status").filter({ hasText: failure });
    await toast.waitFor();
    await page.unroute(`${ipc}/list_profiles`);
    const dismiss = toast.getByRole("button", { name: "Meldung schließen" });
    assert.ok(await onTop(dismiss));
    await session.shot(page, "dialog-frame");
    await dismiss.click();
    await toast.waitFor({ state: "detached" });
    await drag.dispatchEvent("mousedown", { button: 0, detail: 1 });
    await minimise.click();
    await until("the window is minimised", async () => {
      const main = (await control("state")).windows.main;
      return main.minimized && main.operations.includes("start_dragging");
    });

    // Escape does nothing while the activation runs ...
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(`${ipc}/activate_profile`, async (route) => {
      await held;
      await route.continue();
    });
    await review.getByRole("button", { name: /Änderungen? ausführen$/ }).click();
    await review.getByRole("button", { name: "Abbrechen" }).and(page.locator(":disabled")).waitFor();
    await page.keyboard.press("Escape");
    release();
    // ... and closes the report, although the button pressed is gone and the focus with it.
    const done = page.getByRole("dialog", { name: "„Maximale Performance“ ist aktiv" });
    await done.waitFor();
    assert.ok(await page.evaluate(() => document.activeElement === document.body));
    await page.keyboard.press("Escape");
    await done.waitFor({ state: "detached" });
    // The browser reports the refused read itself.
    assert.deepEqual(
      seen.errors.filter((error) => !error.includes("/list_profiles")),
      [],
    );
  });
});

describe("the overlay page", () => {
  it("gets the overlay data that main does not, and reports its size", async () => {
    const main = await openPage("index.html");
    const overlay = await openPage("index.html#overlay");
    await ready(main.page);
    await overlay.page.getByTestId("overlay-panel").waitFor();
    await Promise.all([waitForWindow("main"), waitForWindow("overlay")]);
    assert.ok(
      await overlay.page.evaluate(() => document.documentElement.classList.contains("overlay")),
    );

    await control("emit", {
      event: "overlay-data",
      payload: { fps: 144, cpu: 37 },
    });
    await overlay.page.getByTestId("overlay-fps").filter({ hasText: "144" }).waitFor();
    // A later event to every window: once main has it, main has had all it was going to get.
    await control("emit", { event: "hotkeys-applied", payload: null });
    await until("main gets hotkeys-applied", () => main.seen.events.includes("hotkeys-applied"));
    assert.deepEqual(main.seen.events, ["hotkeys-applied"]);
    assert.ok(overlay.seen.events.includes("overlay-data"));

    const box = await overlay.page.getByTestId("overlay-box").boundingBox();
    const window = await until("the overlay window gets a size", async () => {
      const state = (await control("state")).windows.overlay;
      return state.width > 0 ? state : null;
    });
    assert.ok(
      overlay.seen.commands.includes("overlay_size"),
      JSON.stringify(overlay.seen.commands),
    );
    assert.equal(window.width, Math.ceil(box.width), JSON.stringify(window));
    assert.equal(window.height, Math.ceil(box.height), JSON.stringify(window));
    assert.deepEqual(overlay.seen.errors, []);
  });
});

describe("settings saved close together", () => {
  it(
    "keeps a typed number and a switch flipped right after it",
    async () => {
      const { page } = await openPage("index.html");
      await ready(page);
      await page.getByRole("button", { name: "Einstellungen" }).click();
      const interval = page.getByRole("textbox", {
        name: "Live-Werte aktualisieren alle",
      });
      const toTray = page.getByRole("switch", {
        name: "Beim Minimieren in den Infobereich",
      });
      const before = await command("get_settings");
      const wanted = before.monitorIntervalMs === 5000 ? 7 : 5;
      await interval.fill(String(wanted), { timeout: 5000 });
      // Clicking the switch commits the number as the field loses the focus: two saves at once.
      await toTray.click();
      await until("both changes are stored", async () => {
        const stored = await command("get_settings");
        return (
          stored.monitorIntervalMs === wanted * 1000 &&
          stored.minimizeToTray === !before.minimizeToTray
        );
      });
    },
  );
});
