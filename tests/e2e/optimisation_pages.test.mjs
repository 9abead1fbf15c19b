// The optimisations and processes pages in Debian's chromium against pelvaro-test-host on a
// simulated machine of its own: one measure switched on and back, read from the machine with
// vokt-sim, and a fake game closed from the process list.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { goTo, loaded, startSession } from "./harness.mjs";

let session, control, sim;

// The main window on one of its pages, with every error the page reports.
async function openPage(label) {
  const { page, seen } = await session.openPage("index.html");
  await loaded(page);
  await goTo(page, label);
  return { page, errors: seen.errors };
}

const shot = (page, name) => session.shot(page, name, { fullPage: true });

async function answer(page, title, yes) {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: yes, exact: true }).click();
  await dialog.waitFor({ state: "hidden" });
}

const toast = (page, text) => page.getByRole("status").filter({ hasText: text }).waitFor();

before(async () => {
  session = await startSession({ name: "pages" });
  ({ control, sim } = session);
});

after(async () => {
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  await control("reset", {});
});

describe("the optimisations page", () => {
  const key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const transparency = () => sim("reg", "get", key, "EnableTransparency");

  it("switches one measure on the machine and undoes it", async () => {
    assert.equal(transparency(), "dword\t1");
    const { page, errors } = await openPage("Optimierungen");
    const card = page.locator("section").filter({
      has: page.getByRole("heading", { name: "Transparenzeffekte aus" }),
    });
    const toggle = card.getByRole("switch", { name: "Transparenzeffekte aus" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");
    await shot(page, "optimize");

    await toggle.click();
    await answer(page, "Transparenzeffekte aus: jetzt ändern?", "Ändern");
    await toast(page, "Geändert und geprüft.");
    assert.equal(transparency(), "dword\t0");
    await card.getByText("Von Pelvaro geändert").waitFor();
    assert.equal(await toggle.getAttribute("aria-checked"), "true");
    await shot(page, "optimize-changed");

    // Undoing the program's own change asks nothing.
    await card.getByRole("button", { name: "Rückgängig machen" }).click();
    // The program words this undo itself; its message replaces the page's own sentence.
    await toast(page, "Ursprünglicher Wert wiederhergestellt.");
    assert.equal(transparency(), "dword\t1");
    await card.getByText("Von Pelvaro geändert").waitFor({ state: "detached" });
    assert.equal(await toggle.getAttribute("aria-checked"), "false");

    // Categories without a measure on this PC explain themselves.
    await page.getByRole("tab", { name: "Hintergrundprozesse" }).click();
    await page
      .getByText(/^Hintergrundprogramme steuerst du je Profil über Programmregeln\./)
      .waitFor();
    await page.getByRole("tab", { name: "AMD", exact: true }).click();
    await page.getByText("Es ist keine AMD-Grafikkarte eingebaut.").waitFor();
    await page.getByRole("tab", { name: "Autostart", exact: true }).click();
    await page.getByText(/^Programme, die mit Windows starten\./).waitFor();
    await shot(page, "autostart");
    assert.deepEqual(errors, []);
  });
});

describe("the processes page", () => {
  const game = `Optim${process.pid}.exe`;
  after(() => {
    try {
      sim("game", "stop", game);
    } catch {
      // already closed by the test
    }
  });

  it("closes a fake game that the list shows", async () => {
    sim("game", "start", game);
    await control("tick", {});
    const { page, errors } = await openPage("Prozesse");
    await page.getByRole("table").waitFor();
    await shot(page, "processes");

    await page.getByRole("searchbox", { name: "Prozesse suchen" }).fill(game.toLowerCase());
    const rows = page.locator("tbody");
    await rows.first().getByRole("button", { name: "Beenden" }).waitFor();
    assert.equal(await rows.count(), 1);
    const name = (await rows.first().getByRole("button", { expanded: false }).textContent()).trim();
    await rows.first().getByRole("button", { name: "Beenden" }).click();
    await answer(page, `${name} beenden?`, "Beenden");
    await toast(page, `${name} ist beendet.`);

    // The next tick no longer finds it, and the page's next refresh shows that.
    await control("tick", {});
    await page.getByText("Keine Treffer").waitFor();
    assert.deepEqual(errors, []);
  });

  it("fits every action button at the main window's smallest size", async () => {
    await control("tick", {});
    const { page, errors } = await openPage("Prozesse");
    // The minimum size of the main window in the compiled-in configuration, and the narrowest
    // page area: from 1024 px on the sidebar shows its labels.
    for (const width of [900, 1024]) {
      await page.setViewportSize({ width, height: 600 });
      await page.getByRole("button", { name: "Beenden" }).first().waitFor();
      const outside = await page.evaluate(() => {
        const table = document.querySelector("table");
        const frame = table.parentElement.getBoundingClientRect();
        const right = Math.min(frame.right, window.innerWidth);
        return [...table.querySelectorAll("tbody button")]
          .filter((button) => ["Zu Profil", "Beenden"].includes(button.textContent.trim()))
          .map((button) => ({ button, box: button.getBoundingClientRect() }))
          .filter(({ box }) => box.left < frame.left || box.right > right)
          .map(({ button, box }) => `${button.textContent} ${box.left}..${box.right} of ${right}`);
      });
      assert.deepEqual(outside, [], `at ${width} px`);
      await session.shot(page, `processes-${width}`);
    }
    assert.deepEqual(errors, []);
  });
});
