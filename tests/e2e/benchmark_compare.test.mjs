// The benchmarks page's two comparison tabs in Debian's chromium against pelvaro-test-host: runs
// stored through the host, first too few to compare (one run, one profile, a system analysis that
// never counts), then three runs of two games under two profiles and none, compared run by run
// and profile by profile with their coloured differences, also at the window's smallest width.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { goTo, loaded, startSession } from "./harness.mjs";

let session;

before(async () => {
  session = await startSession({ name: "benchmark-compare" });
});

after(async () => {
  await session?.close();
});

/** A stored run as a finished measurement leaves it; `stats` over the defaults below. */
function run(id, fields) {
  const { stats, cpu = 40, ...rest } = fields;
  return {
    id,
    createdAt: "2026-12-20T18:00:00Z",
    game: "Spiel",
    profileId: null,
    profileName: null,
    source: "rtss",
    duration: 60,
    stats: {
      frames: 6000,
      avgFps: 100,
      low1: 80,
      low01: 60,
      minFps: 50,
      maxFps: 150,
      frametimeAvg: 10,
      frametimeP99: 15,
      longest: 30,
      ...stats,
    },
    samples: [0, 1, 2].map((t) => ({ t, cpu, gpu: 70, ramGb: 8, cpuTemp: 60, gpuTemp: null })),
    ...rest,
  };
}

const store = (benchmark) => session.control("benchmark", { benchmark });

async function benchmarksPage() {
  const { page, seen } = await session.openPage("index.html");
  await loaded(page);
  await goTo(page, "Benchmarks");
  return { page, errors: seen.errors };
}

const tab = (page, name) => page.getByRole("tab", { name, exact: true }).click();
const picker = (page, name) => page.getByRole("combobox", { name, exact: true });

/** The comparison table's cells as texts, the header row first. */
const table = (page) =>
  page
    .locator("table")
    .evaluate((t) => [...t.rows].map((row) => [...row.cells].map((c) => c.textContent.trim())));

/** The colour of a row's difference, as the dark default theme draws it. */
async function differenceColour(page, label) {
  const cell = page.locator("table tr", {
    has: page.getByRole("rowheader", { name: label, exact: true }),
  });
  return cell
    .locator("td")
    .last()
    .evaluate((td) => getComputedStyle(td).color);
}

const ok = "rgb(95, 214, 160)";
const bad = "rgb(255, 138, 148)";
const plain = "rgb(245, 241, 255)";
const threeRuns = "Ein einzelner Lauf schwankt um einige Prozent.";
const twoGames = "Die Messungen stammen aus verschiedenen Spielen.";

describe("the comparison tabs", () => {
  it("ask for more while there is one run of one profile beside a system analysis", async () => {
    await store(run("gaming", { name: "Gaming-Lauf", profileId: "p1", profileName: "Gaming" }));
    await store(
      run("analysis", { name: "Analyse", source: "analysis", createdAt: "2026-12-22T18:00:00Z" }),
    );
    const { page, errors } = await benchmarksPage();

    await tab(page, "Messungen vergleichen");
    await page.getByText("Für einen Vergleich brauchst du mindestens zwei Messungen.").waitFor();
    assert.equal(await page.locator("table").count(), 0);
    await session.shot(page, "runs-one");

    await tab(page, "Profile vergleichen");
    await page
      .getByText(
        "Dafür brauchst du Messungen mit zwei verschiedenen Profilen oder mit und ohne Profil. Die Zuordnung kannst du in jeder Messung ändern.",
      )
      .waitFor();
    assert.equal(await page.locator("table").count(), 0);
    assert.deepEqual(errors, []);
  });

  it("set two runs and two profiles against each other with coloured differences", async () => {
    await store(
      run("none", {
        name: "Ohne-Lauf",
        createdAt: "2026-12-21T18:00:00Z",
        cpu: 50,
        stats: {
          avgFps: 101.5,
          low1: 88,
          low01: 57,
          maxFps: 160,
          frametimeAvg: 9.85,
          frametimeP99: 13.5,
        },
      }),
    );
    await store(
      run("streaming", {
        name: "Streaming-Lauf",
        createdAt: "2026-12-19T18:00:00Z",
        game: "Anderes Spiel",
        profileId: "p2",
        profileName: "Streaming",
        stats: { avgFps: 90 },
      }),
    );
    const { page, errors } = await benchmarksPage();

    // Run by run: the newest as B against the one before it as the baseline A.
    await tab(page, "Messungen vergleichen");
    await page.getByRole("heading", { name: "FPS im Vergleich" }).waitFor();
    const a = picker(page, "A (Ausgangswert)");
    const b = picker(page, "B");
    assert.equal(await a.locator("option:checked").textContent(), "Gaming-Lauf, Gaming");
    assert.equal(await b.locator("option:checked").textContent(), "Ohne-Lauf");
    assert.deepEqual(await a.locator("option").allTextContents(), [
      "Ohne-Lauf",
      "Gaming-Lauf, Gaming",
      "Streaming-Lauf, Streaming",
    ]);
    await page.getByText(threeRuns, { exact: false }).waitFor();
    assert.equal(await page.getByText(twoGames, { exact: false }).count(), 0);
    assert.deepEqual(await table(page), [
      ["Wert", "Gaming-Lauf", "Ohne-Lauf", "Unterschied"],
      ["Ø FPS", "100,0", "101,5", "+1,5 %"],
      ["1 % Low", "80,0", "88,0", "+10,0 %"],
      ["0,1 % Low", "60,0", "57,0", "-5,0 %"],
      ["Minimum", "50,0", "50,0", "0,0 %"],
      ["Maximum", "150,0", "160,0", "+6,7 %"],
      ["Ø Frametime", "10,00 ms", "9,85 ms", "-1,5 %"],
      ["99 % Frametime", "15,00 ms", "13,50 ms", "-10,0 %"],
      ["Längster Frame", "30,0 ms", "30,0 ms", "0,0 %"],
      ["CPU-Last", "40 %", "50 %", "+25,0 %"],
      ["GPU-Last", "70 %", "70 %", "0,0 %"],
      ["RAM", "8,0 GB", "8,0 GB", "0,0 %"],
      ["CPU-Temperatur", "60 °C", "60 °C", "0,0 %"],
    ]);
    assert.equal(await differenceColour(page, "Ø FPS"), plain);
    assert.equal(await differenceColour(page, "1 % Low"), ok);
    assert.equal(await differenceColour(page, "0,1 % Low"), bad);
    assert.equal(await differenceColour(page, "99 % Frametime"), ok);
    assert.equal(await differenceColour(page, "CPU-Last"), plain);
    await session.shot(page, "runs", { fullPage: true });
    await page.locator("table").scrollIntoViewIfNeeded();
    await session.shot(page, "runs-table", { fullPage: true });

    await b.selectOption({ label: "Streaming-Lauf, Streaming" });
    await page.getByText(twoGames, { exact: false }).waitFor();
    assert.deepEqual((await table(page))[1], ["Ø FPS", "100,0", "90,0", "-10,0 %"]);
    assert.equal(await differenceColour(page, "Ø FPS"), bad);
    await page.getByText(twoGames, { exact: false }).scrollIntoViewIfNeeded();
    await session.shot(page, "runs-games", { fullPage: true });

    // Profile by profile: the runs without one as the baseline against the first profile.
    await tab(page, "Profile vergleichen");
    await page.getByRole("heading", { name: "FPS im Vergleich" }).waitFor();
    assert.equal(await a.locator("option:checked").textContent(), "Ohne Profil (1 Messungen)");
    assert.equal(await b.locator("option:checked").textContent(), "Gaming (1 Messungen)");
    assert.deepEqual(await b.locator("option").allTextContents(), [
      "Ohne Profil (1 Messungen)",
      "Gaming (1 Messungen)",
      "Streaming (1 Messungen)",
    ]);
    await page.getByText(threeRuns, { exact: false }).waitFor();
    assert.deepEqual((await table(page)).slice(0, 2), [
      ["Wert", "Ohne Profil", "Gaming", "Unterschied"],
      ["Ø FPS", "101,5", "100,0", "-1,5 %"],
    ]);
    await session.shot(page, "profiles", { fullPage: true });

    // Opened again, the runs tab starts from its first choice.
    await tab(page, "Messungen vergleichen");
    await page.getByRole("heading", { name: "FPS im Vergleich" }).waitFor();
    assert.equal(await b.locator("option:checked").textContent(), "Ohne-Lauf");
    assert.equal(await page.getByText(twoGames, { exact: false }).count(), 0);
    assert.deepEqual(errors, []);
  });

  it("fit the window's smallest width without cutting the table off", async () => {
    // The longest name the program takes, with a long profile name, as the newest run: side B.
    await store(
      run("long", {
        name: `Sehr lange Messung ${"x".repeat(61)}`,
        createdAt: "2026-12-23T18:00:00Z",
        profileId: "p3",
        profileName: "Ein Profil mit einem recht langen Namen für die Abende",
      }),
    );
    const { page, errors } = await benchmarksPage();
    for (const [name, shot] of [
      ["Messungen vergleichen", "runs"],
      ["Profile vergleichen", "profiles"],
    ]) {
      await tab(page, name);
      for (const width of [900, 1024]) {
        await page.setViewportSize({ width, height: 820 });
        await page.locator("table").waitFor();
        const cut = await page.evaluate(() => {
          const table = document.querySelector("table");
          const frame = table.parentElement;
          const box = frame.getBoundingClientRect();
          return {
            scrolls: frame.scrollWidth > frame.clientWidth,
            outside: box.right > window.innerWidth,
            pickers: [...document.querySelectorAll("select")].some(
              (s) => s.getBoundingClientRect().right > window.innerWidth,
            ),
          };
        });
        assert.deepEqual(
          cut,
          { scrolls: false, outside: false, pickers: false },
          `${name} at ${width} px`,
        );
        await page.getByRole("tab", { name, exact: true }).scrollIntoViewIfNeeded();
        await session.shot(page, `${shot}-${width}`, { fullPage: true });
        await page.locator("table").scrollIntoViewIfNeeded();
        await session.shot(page, `${shot}-${width}-table`, { fullPage: true });
      }
      await page.setViewportSize({ width: 1280, height: 820 });
    }
    assert.deepEqual(errors, []);
  });
});
