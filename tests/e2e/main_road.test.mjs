// The main road through the program in Debian's chromium against pelvaro-test-host: quitting
// while a profile is active, with and without someone else's change in the meantime, and a
// game start that asks through the prompt window and ends in the plan review of its profile.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { loaded, startSession, until } from "./harness.mjs";

const key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const game = `Road${process.pid}.exe`;

let session;

before(async () => {
  session = await startSession({ name: "main-road" });
});

after(async () => {
  try {
    session?.sim("game", "stop", game);
  } catch {
    // never started, or already gone
  }
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  if ((await session.command("active_report")) !== null)
    await session.command("deactivate_profile");
  await session.control("reset", {});
});

// A profile of the test's own that changes only the transparency effects (no admin rights).
async function ownProfile(name, changes = {}) {
  const template = (await session.command("list_profiles")).find((p) => p.name === "Desktop");
  assert.ok(template);
  const existing = (await session.command("list_profiles")).find((p) => p.name === name);
  if (existing) return existing;
  return session.command("save_profile", {
    profile: {
      ...template,
      id: "",
      name,
      priority: 0,
      games: [],
      measures: [{ id: "win.transparency", enabled: true }],
      programs: [],
      auto: "off",
      autoConsent: null,
      ...changes,
    },
    consent: false,
  });
}

async function activate(profile) {
  const plan = await session.command("plan_profile", { id: profile.id });
  const keys = plan.items.filter((i) => i.state === "change" && i.selected).map((i) => i.key);
  assert.equal(keys.length, 1, JSON.stringify(plan.items));
  return session.command("activate_profile", {
    id: profile.id,
    fingerprint: plan.fingerprint,
    selected: keys,
    trigger: "manual",
  });
}

describe("quitting from the title bar while a profile is active", () => {
  const cases = [
    { what: "a clean restore ends the program", conflict: false },
    { what: "a restore that meets someone else's change keeps it running", conflict: true },
  ];
  for (const { what, conflict } of cases) {
    it(what, async () => {
      // Closing asks only when it does not just hide the window in the tray.
      const settings = await session.command("get_settings");
      await session.command("save_settings", { value: { ...settings, closeToTray: false } });
      const profile = await ownProfile("Straße");
      await activate(profile);
      assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t0");
      const { page, seen } = await session.openPage();
      await loaded(page);
      await session.waitForWindow("main");
      await page.getByTestId("active-profile").getByText("Straße").waitFor();
      // Someone else sets a value of their own while the profile is active.
      if (conflict) session.sim("reg", "set", key, "EnableTransparency", "dword", "2");

      await page.getByRole("button", { name: "Schließen" }).click();
      const quit = page.getByRole("dialog", { name: "Pelvaro beenden?" });
      await quit.waitFor();
      await quit
        .getByText(
          "„Straße“ ist noch aktiv. Lässt du es aktiv, kannst du es beim nächsten Start von Pelvaro zurücksetzen.",
        )
        .waitFor();
      if (!conflict) await session.shot(page, "quit");
      await quit.getByRole("button", { name: "Zurücksetzen und beenden" }).click();

      if (!conflict) {
        await until("the program ends", async () => (await session.control("state")).exitCodes.length);
        assert.deepEqual((await session.control("state")).exitCodes, [0]);
        assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t1");
        assert.deepEqual(seen.errors, []);
        return;
      }
      const report = page.getByRole("dialog", { name: "„Straße“ ist beendet" });
      await report.waitFor();
      await quit.waitFor({ state: "detached" });
      await report
        .getByText(
          "Ein Punkt braucht deine Entscheidung, weil der Wert inzwischen anders ist als von Pelvaro gesetzt.",
        )
        .waitFor();
      const item = report.getByTestId("report-item");
      assert.equal(await item.count(), 1);
      await item.getByText("Deine Entscheidung").waitFor();
      await session.shot(page, "restore-report");
      // The other program's value stays, and so does Pelvaro.
      assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t2");
      await page.waitForTimeout(300);
      assert.deepEqual((await session.control("state")).exitCodes, []);

      // Keeping the current value settles the item; the report says so and the program runs on.
      await item.getByRole("button", { name: "Aktuellen Wert behalten" }).click();
      await report.getByText("Der vorherige Zustand ist wiederhergestellt.").waitFor();
      // The footer's button, not the close icon of the title.
      await report.getByRole("button", { name: "Schließen", exact: true }).last().click();
      await report.waitFor({ state: "detached" });
      assert.deepEqual((await session.control("state")).exitCodes, []);
      assert.deepEqual(seen.errors, []);
    });
  }
});

describe("deactivating from the dashboard", () => {
  const restored = "Der vorherige Zustand ist wiederhergestellt.";
  const cases = [
    { what: "a clean restore says so", conflict: false },
    { what: "a restore that meets someone else's change shows its report", conflict: true },
  ];
  for (const { what, conflict } of cases) {
    it(what, async () => {
      // Whatever an earlier test left: the value Windows starts with.
      session.sim("reg", "set", key, "EnableTransparency", "dword", "1");
      const profile = await ownProfile("Straße");
      await activate(profile);
      const { page, seen } = await session.openPage();
      await loaded(page);
      await page.getByTestId("active-profile").getByText("Straße").waitFor();
      if (conflict) session.sim("reg", "set", key, "EnableTransparency", "dword", "2");

      await page.getByRole("button", { name: "Deaktivieren" }).click();
      const toasts = page.getByRole("status");
      if (!conflict) {
        await toasts.filter({ hasText: restored }).waitFor();
        assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t1");
        assert.equal(await page.getByRole("dialog").count(), 0);
        assert.deepEqual(seen.errors, []);
        return;
      }
      const report = page.getByRole("dialog", { name: "„Straße“ ist beendet" });
      await report.waitFor();
      await report
        .getByText(
          "Ein Punkt braucht deine Entscheidung, weil der Wert inzwischen anders ist als von Pelvaro gesetzt.",
        )
        .waitFor();
      await report.getByTestId("report-item").getByText("Deine Entscheidung").waitFor();
      assert.equal(await toasts.filter({ hasText: restored }).count(), 0);
      assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t2");
      await session.shot(page, "deactivate-report");

      // Setting the original value back settles it, as the report then says.
      await report.getByRole("button", { name: "Ursprünglichen Wert setzen" }).click();
      await report.getByText(restored).waitFor();
      assert.equal(session.sim("reg", "get", key, "EnableTransparency"), "dword\t1");
      assert.deepEqual(seen.errors, []);
    });
  }
});

describe("a game start that asks", () => {
  it("opens the prompt, and its answer opens the plan review of the game's profile", async () => {
    const settings = await session.command("get_settings");
    await session.command("save_settings", { value: { ...settings, gameDetection: true } });
    const profile = await ownProfile("Straßenspiel", {
      games: [{ name: "Straßenrennen", exe: game }],
      auto: "ask",
    });
    const main = await session.openPage();
    await loaded(main.page);
    await session.waitForWindow("main");

    session.sim("game", "start", game);
    await until("the program asks", async () => {
      await session.control("tick", {});
      return (await session.control("state")).windows.prompt;
    });
    const notice = await session.command("get_prompt");
    assert.equal(notice.profileId, profile.id);

    const prompt = await session.openPage("index.html#prompt");
    await prompt.page
      .getByText("wurde gestartet. Möchtest du das zugehörige Profil aktivieren?")
      .waitFor();
    assert.equal(await prompt.page.locator("strong").innerText(), "Straßenrennen");
    await prompt.page.getByText("Profil: Straßenspiel", { exact: true }).waitFor();
    await prompt.page.setViewportSize({ width: 420, height: 232 });
    await session.shot(prompt.page, "prompt");
    await prompt.page.getByRole("button", { name: "Profil aktivieren" }).click();

    const review = main.page.getByRole("dialog", { name: "„Straßenspiel“ aktivieren" });
    await review.waitFor();
    assert.equal(await session.command("get_prompt"), null);
    await session.shot(main.page, "review");
    await review.getByRole("button", { name: "1 Änderung ausführen" }).click();
    const done = main.page.getByRole("dialog", { name: "„Straßenspiel“ ist aktiv" });
    await done.waitFor();
    // The review came from the game: the session says so.
    const report = await session.command("active_report");
    assert.equal(report.session.profileId, profile.id);
    assert.equal(report.session.trigger, "Spielstart");
    await done.getByRole("button", { name: "Fertig" }).click();
    await done.waitFor({ state: "detached" });
    assert.ok((await session.control("state")).windows.main.operations.includes("show"));
    assert.deepEqual(main.seen.errors, []);
    assert.deepEqual(prompt.seen.errors, []);
  });
});
