// The benchmarks page in Debian's chromium against pelvaro-test-host: a measurement of a fake game
// whose frames vokt-sim publishes as RTSS would, started, followed and saved from the page, which
// then opens the new run by itself; discarding, which asks first; a system analysis while the game
// runs; imports of frame-time tables through the host's file dialog, a file imported before
// skipped; and deleting a stored run.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { utimesSync, writeFileSync } from "node:fs";
import path from "node:path";
import { goTo, loaded, startSession, until } from "./harness.mjs";

const voktSim =
  process.env.VOKT_SIM ??
  path.resolve(
    path.dirname(process.env.PELVARO_TEST_HOST ?? "."),
    "../../tools/vokt-sim",
  );
const game = `Seitenlauf${process.pid}.exe`;
// RivaTuner counts as running for the page while a program of that name runs.
const rtssProgram = "RTSS.exe";

let session;
const publishers = [];

function stopGame(exe) {
  try {
    session.sim("game", "stop", exe);
  } catch {
    // not running
  }
}

before(async () => {
  session = await startSession({ name: "benchmarks-page" });
  const template = (await session.command("list_profiles")).find(
    (p) => p.name === "Desktop",
  );
  assert.ok(template);
  await session.command("save_profile", {
    profile: {
      ...template,
      id: "",
      name: "Messprofil",
      priority: 0,
      games: [{ name: "Seitenlauf", exe: game }],
      measures: [],
      programs: [],
      auto: "off",
      autoConsent: null,
    },
    consent: false,
  });
});

after(async () => {
  for (const publisher of publishers) publisher.kill();
  if (session) {
    stopGame(game);
    stopGame(rtssProgram);
  }
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  for (const publisher of publishers.splice(0)) publisher.kill();
  stopGame(game);
  stopGame(rtssProgram);
  if ((await session.command("bench_status")) !== null) {
    await session.command("bench_stop", { discard: true });
    await until(
      "the run has ended",
      async () => (await session.command("bench_status")) === null,
    );
  }
  for (const b of await session.command("list_benchmarks"))
    await session.command("delete_benchmark", { id: b.id });
  await session.control("reset", {});
});

/** A stored run as a finished measurement leaves it, with steady frames. */
async function storedRun(id, name, fields = {}) {
  await session.control("benchmark", {
    benchmark: {
      id,
      name,
      createdAt: "2026-12-20T18:30:00+01:00",
      game: "Seitenlauf",
      source: "rtss",
      duration: 60,
      stats: {
        frames: 8640,
        avgFps: 144,
        low1: 121.5,
        low01: 110.2,
        minFps: 100,
        maxFps: 160,
        frametimeAvg: 6.94,
        frametimeP99: 8.2,
        longest: 12.4,
      },
      ...fields,
    },
    fps: 144,
    seconds: 60,
  });
}

/** The benchmarks page with the snapshot the analysis waits for; what the page reports. */
async function benchPage() {
  await session.control("tick", {});
  const { page, seen } = await session.openPage("index.html");
  await loaded(page);
  await session.waitForWindow("main");
  await goTo(page, "Benchmarks");
  return { page, seen };
}

/** The fake game running with RTSS frames at 144 fps, and RivaTuner's program beside it. */
async function gameWithFrames() {
  session.sim("game", "start", rtssProgram);
  const pid = session.sim("game", "start", game);
  await session.control("tick", {});
  const rtss = spawn(
    voktSim,
    ["--dir", path.join(session.folder, "sim"), "rtss", pid, "144"],
    {
      stdio: "ignore",
    },
  );
  publishers.push(rtss);
}

const toast = (page, text) =>
  page.getByRole("status").filter({ hasText: text }).waitFor();

async function clearToasts(page) {
  const close = page.getByRole("button", { name: "Meldung schließen" });
  while ((await close.count()) > 0) await close.first().click();
}

const liveCard = (page, title) =>
  page
    .locator("section")
    .filter({ has: page.getByRole("heading", { name: title }) });

/**
 * Fills the start card and starts. RTSS's memory may still be on its way right after the
 * publisher started; until it is there the program refuses with its text, and the user tries again.
 */
async function startMeasurement(page, { seconds, delay }) {
  const card = liveCard(page, "Neue Messung");
  await card
    .getByRole("option", { name: "RivaTuner Statistics Server", exact: true })
    .waitFor({
      state: "attached",
    });
  // The default profiles bring games of their own; ours is the last one offered.
  await card
    .getByRole("combobox", { name: "Spiel" })
    .selectOption({ label: "Seitenlauf" });
  for (const [label, value] of [
    ["Dauer", seconds],
    ["Verzögerung", delay],
  ]) {
    const field = card.getByRole("textbox", { name: label });
    await field.fill(String(value));
    await field.press("Enter");
  }
  const refused =
    "RivaTuner Statistics Server läuft nicht. Starte MSI Afterburner oder RTSS.";
  await until("the measurement starts", async () => {
    if ((await session.command("bench_status")) !== null) return true;
    const start = card.getByRole("button", { name: "Messung starten" });
    if (await start.isEnabled()) {
      const answered = page.waitForResponse((r) =>
        r.url().endsWith("/bench_start"),
      );
      await start.click();
      const response = await answered;
      if (!response.ok()) assert.equal(await response.json(), refused);
    }
    return (await session.command("bench_status")) !== null;
  });
}

// The browser reports each refused start it was sent; nothing else may go wrong.
function realErrors(seen) {
  return seen.errors.filter(
    (e) =>
      !e.includes(
        "status of 400 (Bad Request) (http://ipc.localhost/bench_start)",
      ),
  );
}

describe("a measurement from the page", () => {
  it("follows the run live, saves it and opens the new run by itself", async () => {
    // A long name and a profile: the narrow window wraps them and keeps every column.
    await storedRun(
      "a0000000-0000-4000-8000-000000000001",
      "Seitenlauf Abend, Karte Hafen, hohe Details",
      {
        profileName: "Wettkampf-Shooter",
      },
    );
    await storedRun("a0000000-0000-4000-8000-000000000002", "Analyse System", {
      source: "analysis",
      stats: {},
    });
    await gameWithFrames();
    const { page, seen } = await benchPage();
    await page.getByTestId("bench-row").nth(1).waitFor();
    await page
      .getByRole("option", { name: "RivaTuner Statistics Server", exact: true })
      .waitFor({
        state: "attached",
      });
    await session.shot(page, "start-1280");
    await page.setViewportSize({ width: 900, height: 700 });
    await page.getByRole("button", { name: "System analysieren" }).waitFor();
    await session.shot(page, "start-900");
    assert.deepEqual(await cutOff(page), [], "the start at 900 px");
    await page.setViewportSize({ width: 1280, height: 820 });

    // Long enough not to end by itself while the screenshots are taken; it is stopped well before.
    await startMeasurement(page, { seconds: 30, delay: 600 });
    const card = liveCard(page, "Seitenlauf wird gemessen");
    await card.getByText("Startverzögerung").waitFor();
    await card.getByText("Wartet auf Frames.").waitFor();
    // The analysis card is gone while a run is under way.
    await page
      .getByRole("heading", { name: "Systemanalyse" })
      .waitFor({ state: "detached" });

    // The delay is cut short, and the recording counts the game's frames.
    await card.getByRole("button", { name: "Jetzt beginnen" }).click();
    await card.getByText("Aufzeichnung läuft").waitFor();
    await card.getByText(/^\d+ FPS, [\d.]+ Frames$/).waitFor();
    await card.getByText(/^([1-9]|[12]\d) von 30 s$/).waitFor();
    const meter = card.getByRole("meter", { name: "Fortschritt" });
    assert.ok(Number(await meter.getAttribute("aria-valuenow")) > 0);
    await session.shot(page, "live-1280");
    await page.setViewportSize({ width: 900, height: 700 });
    await card.getByRole("button", { name: "Beenden und speichern" }).waitFor();
    await session.shot(page, "live-900");
    await page.getByTestId("bench-row").nth(1).scrollIntoViewIfNeeded();
    await session.shot(page, "history-900");
    assert.deepEqual(await cutOff(page), [], "at 900 px");
    await page.setViewportSize({ width: 1280, height: 820 });

    await card.getByRole("button", { name: "Beenden und speichern" }).click();
    await toast(page, "Messung gespeichert.");
    const stored = await until("the run is stored", async () =>
      (await session.command("list_benchmarks")).find(
        (b) => !b.id.startsWith("a0000000-"),
      ),
    );
    assert.ok(stored.stats.frames > 0);
    // The new run's detail opens by itself, with its frame-time and load charts drawn.
    const detail = page.getByRole("dialog", { name: stored.name });
    await detail
      .locator(`[data-run="${stored.id}"]`)
      .waitFor({ state: "attached" });
    const section = (name) =>
      detail.getByRole("heading", { name, exact: true }).locator("xpath=../..");
    // A steady line has no height, so it counts as attached, not visible. The run lasted a
    // second or two: its load chart may hold a single reading.
    await section("Frametime")
      .locator("svg path[d*='L']")
      .first()
      .waitFor({ state: "attached" });
    await section("Auslastung").locator("svg").first().waitFor();
    await detail.getByRole("button", { name: "Schließen" }).first().click();
    await detail.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "Neue Messung" }).waitFor();
    assert.equal(await page.getByTestId("bench-row").count(), 3);
    await page
      .getByTestId("bench-row")
      .first()
      .getByText(stored.name)
      .waitFor();
    assert.deepEqual(await cutOff(page), [], "at 1280 px");
    assert.deepEqual(realErrors(seen), []);
  });

  it("asks before discarding: no keeps the run, yes ends it with the program's text", async () => {
    await gameWithFrames();
    const { page, seen } = await benchPage();
    await startMeasurement(page, { seconds: 10, delay: 600 });
    const card = liveCard(page, "Seitenlauf wird gemessen");
    await card.getByText("Startverzögerung").waitFor();

    await card.getByRole("button", { name: "Verwerfen" }).click();
    const dialog = page.getByRole("dialog", { name: "Messung verwerfen?" });
    await dialog
      .getByText("Die laufende Messung wird nicht gespeichert.")
      .waitFor();
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.ok(!seen.commands.includes("bench_stop"));
    assert.equal((await session.command("bench_status")).phase, "waiting");
    await card.getByText("Startverzögerung").waitFor();

    await card.getByRole("button", { name: "Verwerfen" }).click();
    await dialog.getByRole("button", { name: "Verwerfen" }).click();
    await toast(page, "Die Messung wurde verworfen.");
    await page.getByRole("heading", { name: "Neue Messung" }).waitFor();
    assert.equal(await session.command("bench_status"), null);
    assert.deepEqual(await session.command("list_benchmarks"), []);
    await page.getByText("Noch keine Messungen").waitFor();
    assert.deepEqual(realErrors(seen), []);
  });
});

describe("a system analysis", () => {
  it("names the running game, measures and lists the analysis", async () => {
    session.sim("game", "start", game);
    const { page, seen } = await benchPage();
    const card = liveCard(page, "Systemanalyse");
    await card
      .getByText(
        "Misst, welche Programme CPU und RAM belegen, und zeigt, was du dagegen tun kannst. Seitenlauf läuft und wird mit ausgewertet.",
      )
      .waitFor();
    await card
      .getByRole("combobox", { name: "Dauer der Analyse" })
      .selectOption("15");
    await card.getByRole("button", { name: "System analysieren" }).click();

    const live = liveCard(page, "Seitenlauf wird analysiert");
    await live
      .getByText(
        "Nutze den PC währenddessen so, wie du ihn beim Spielen nutzt.",
      )
      .waitFor();
    await live.getByText("Aufzeichnung läuft").waitFor();
    // Its samples are the loop's snapshots.
    await session.control("tick", {});
    await live.getByText(/^[1-9]\d? von 15 s$/).waitFor();
    await session.control("tick", {});
    await live.getByRole("button", { name: "Beenden und speichern" }).click();
    await toast(page, "Messung gespeichert.");

    const [stored] = await session.command("list_benchmarks");
    assert.equal(stored.source, "analysis");
    assert.equal(stored.game, "Seitenlauf");
    const row = page.getByTestId("bench-row").filter({ hasText: stored.name });
    await row.getByText("Systemanalyse").waitFor();
    await page
      .locator(`[data-run="${stored.id}"]`)
      .waitFor({ state: "attached" });
    assert.deepEqual(seen.errors, []);
  });
});

describe("imports", () => {
  /** A frame-time table of `count` frames of `ms` each, dated at `minute` of one evening. */
  function table(name, ms, count, minute) {
    const file = path.join(session.folder, name);
    const rows = Array.from({ length: count }, () => `Seitenlauf.exe,${ms}`);
    writeFileSync(
      file,
      ["Application,MsBetweenPresents", ...rows, ""].join("\n"),
    );
    const at = new Date(2026, 11, 20, 20, minute);
    utimesSync(file, at, at);
    return file;
  }

  async function importFiles(page, files) {
    for (const file of files)
      await session.control("dialog", { kind: "chosen", path: file });
    await session.control("dialog", { kind: "cancelled" });
    const answered = page.waitForResponse((r) =>
      r.url().endsWith("/import_benchmark"),
    );
    await page.getByRole("button", { name: "Importieren" }).click();
    const count = await (await answered).json();
    await until("the import is done", async () =>
      page.getByRole("button", { name: "Importieren" }).isEnabled(),
    );
    return count;
  }

  it("imports one and three files and skips a file imported before", async () => {
    const first = table("erste.csv", 10, 600, 0);
    const more = [
      table("zweite.csv", 8, 600, 1),
      table("dritte.csv", 12, 600, 2),
      table("vierte.csv", 16, 600, 3),
    ];
    const { page, seen } = await benchPage();
    await page.getByText("Noch keine Messungen").waitFor();

    assert.equal(await importFiles(page, [first]), 1);
    await toast(page, "1 Messung importiert.");
    await page
      .getByTestId("bench-row")
      .filter({ hasText: "erste" })
      .getByText("CSV-Import")
      .waitFor();

    assert.equal(await importFiles(page, more), 3);
    await toast(page, "3 Messungen importiert.");
    await page.getByTestId("bench-row").nth(3).waitFor();

    // The same table again with a new one: only the new one counts, and it alone is added.
    const fifth = table("fuenfte.csv", 20, 600, 4);
    await clearToasts(page);
    assert.equal(await importFiles(page, [first, fifth]), 1);
    await toast(page, "1 Messung importiert.");
    await page
      .getByTestId("bench-row")
      .filter({ hasText: "fuenfte" })
      .waitFor();

    // Only tables imported before: nothing comes in, and nothing is said.
    await clearToasts(page);
    assert.equal(await importFiles(page, [first]), 0);
    assert.equal(await page.getByRole("status").count(), 0);
    assert.equal(
      await page.getByTestId("bench-row").filter({ hasText: "erste" }).count(),
      1,
    );
    assert.equal((await session.command("list_benchmarks")).length, 5);
    assert.deepEqual(seen.errors, []);
  });
});

describe("deleting", () => {
  it("asks first and deletes only on yes", async () => {
    await storedRun("b0000000-0000-4000-8000-000000000001", "Seitenlauf Nacht");
    const { page, seen } = await benchPage();
    const remove = page.getByRole("button", {
      name: "Seitenlauf Nacht löschen",
    });
    const dialog = page.getByRole("dialog", { name: "Messung löschen?" });

    await remove.click();
    await dialog
      .getByText("„Seitenlauf Nacht“ wird dauerhaft gelöscht.")
      .waitFor();
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal((await session.command("list_benchmarks")).length, 1);

    await remove.click();
    await dialog.getByRole("button", { name: "Löschen" }).click();
    await toast(page, "Messung gelöscht.");
    await page.getByText("Noch keine Messungen").waitFor();
    assert.deepEqual(await session.command("list_benchmarks"), []);
    assert.deepEqual(seen.errors, []);
  });
});

/** What of the page's cards and table lies outside the page area or its own card. */
async function cutOff(page) {
  return page.evaluate(() => {
    const out = [];
    const area = document.querySelector("main");
    const right = Math.min(
      area.getBoundingClientRect().right,
      window.innerWidth,
    );
    for (const card of document.querySelectorAll("section")) {
      const box = card.getBoundingClientRect();
      if (box.right > right + 0.5)
        out.push(
          `card ${card.querySelector("h2")?.textContent} ends at ${box.right} of ${right}`,
        );
      for (const el of card.querySelectorAll("button, select, input, td, th")) {
        const b = el.getBoundingClientRect();
        if (b.width > 0 && b.right > box.right + 0.5)
          out.push(
            `${el.tagName} ${el.textContent || el.getAttribute("aria-label")} ends at ${b.right} of ${box.right}`,
          );
      }
    }
    return out;
  });
}
