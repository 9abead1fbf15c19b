// A stored run's detail on the benchmarks page against pelvaro-test-host: its figures and the
// three charts drawn, the analysis result of a system analysis with a fake game still running
// (closed from the table), and the run renamed, linked to a profile and given notes, with a name
// the program refuses. The runs are stored through the host's control route, not measured.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { goTo, loaded, startSession } from "./harness.mjs";

const game = `Detail${process.pid}.exe`;
const runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

let session;

before(async () => {
  session = await startSession({ name: "benchmark-detail" });
});

after(async () => {
  try {
    session?.sim("game", "stop", game);
  } catch {
    // never started, or closed by the test
  }
  await session?.close();
});

beforeEach(async () => {
  for (const page of session.context.pages()) await page.close();
  await session.control("reset", {});
});

const stats = {
  frames: 518400,
  avgFps: 143.9,
  low1: 121.4,
  low01: 109.8,
  minFps: 98.2,
  maxFps: 151.3,
  frametimeAvg: 6.95,
  frametimeP99: 8.24,
  longest: 10.2,
};

/** One reading a second for `seconds`, wavering a little, as the loop would record them. */
function samples(seconds) {
  return Array.from({ length: seconds }, (_, t) => ({
    t,
    cpu: 35 + 10 * Math.sin(t / 9),
    ramGb: 9.5 + (t % 5) / 10,
    gpu: 88 + 6 * Math.cos(t / 7),
    cpuTemp: 62 + (t % 11) / 2,
    gpuTemp: 68 + (t % 13) / 3,
  }));
}

const conditions = {
  os: "Windows 11 Pro 24H2",
  cpu: "AMD Ryzen 7 7800X3D",
  gpu: "NVIDIA GeForce RTX 4070",
  driver: "566.36",
  powerPlan: "Ausbalanciert",
  measures: ["Spielmodus an"],
  background: ["Discord 2,1 %", "Steam 0,8 %"],
  appVersion: "0.12.0",
};

/** A run as list_benchmarks gives it, stored with steady frames when `fps` is given. */
async function store(benchmark, fps) {
  const run = {
    createdAt: "2026-12-26T19:30:00Z",
    game: "Messlauf",
    profileId: null,
    profileName: null,
    duration: 120,
    notes: "",
    apps: [],
    findings: [],
    conditions,
    ...benchmark,
  };
  await session.control(
    "benchmark",
    fps ? { benchmark: run, fps, seconds: 120 } : { benchmark: run },
  );
  return run;
}

/** The benchmarks page with the run's detail opened from its row, and what the page reported. */
async function openDetail(name) {
  const { page, seen } = await session.openPage("index.html");
  await loaded(page);
  await goTo(page, "Benchmarks");
  await page.getByRole("button", { name, exact: true }).click();
  const dialog = page.getByRole("dialog", { name });
  await dialog.waitFor();
  return { page, seen, dialog };
}

const toast = (page, text) => page.getByRole("status").filter({ hasText: text }).waitFor();

function section(dialog, title) {
  return dialog.locator("section").filter({
    has: dialog.page().getByRole("heading", { name: title, exact: true }),
  });
}

/** The number of drawn lines of a section's chart. */
async function lines(part) {
  return part
    .locator("svg path")
    .evaluateAll((paths) => paths.filter((p) => (p.getAttribute("d") ?? "").length > 20).length);
}

/**
 * The dialog lies within the window, its body scrolls when it is taller, nothing in it is wider
 * than the body, and every control and table cell lies within the body's padding, so the program
 * table's actions fit without scrolling sideways.
 */
async function fitsTheWindow(page, dialog) {
  const problems = await dialog.evaluate((element) => {
    const found = [];
    const box = element.getBoundingClientRect();
    if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight)
      found.push(`dialog ${JSON.stringify(box)} in ${innerWidth}×${innerHeight}`);
    const body = element.querySelector(":scope > header + div");
    if (body.scrollWidth > body.clientWidth + 1)
      found.push(`body ${body.scrollWidth} wider than ${body.clientWidth}`);
    const frame = body.getBoundingClientRect();
    const style = getComputedStyle(body);
    const left = frame.left + parseFloat(style.paddingLeft);
    const right = frame.right - parseFloat(style.paddingRight);
    for (const el of body.querySelectorAll("button, select, input, textarea, td, th")) {
      const b = el.getBoundingClientRect();
      if (b.width > 0 && (b.left < left - 0.5 || b.right > right + 0.5))
        found.push(
          `${el.tagName} ${el.textContent.trim()} at ${b.left}..${b.right} of ${left}..${right}`,
        );
    }
    return found;
  });
  assert.deepEqual(problems, []);
}

/** Screenshots of the dialog's body from its top, in the middle and at its end. */
async function shots(page, dialog, name) {
  const body = dialog.locator(":scope > header + div");
  for (const [at, suffix] of [
    [0, ""],
    [0.5, "-middle"],
    [1, "-end"],
  ]) {
    await body.evaluate((element, part) => {
      element.scrollTop = (element.scrollHeight - element.clientHeight) * part;
    }, at);
    await session.shot(page, `${name}${suffix}`);
  }
  await body.evaluate((element) => {
    element.scrollTop = 0;
  });
}

describe("the detail of a run", () => {
  it("shows the figures, draws frame time, load and temperatures and lists the conditions", async () => {
    const run = await store(
      {
        id: "detail-charts",
        name: "Abendrunde 144 Hz",
        source: "rtss",
        stats,
        samples: samples(120),
      },
      144,
    );
    const { page, seen, dialog } = await openDetail(run.name);

    for (const [title, count] of [
      ["Frametime", 2],
      ["Auslastung", 2],
      ["Temperatur", 2],
    ]) {
      const part = section(dialog, title);
      await part.locator("svg").waitFor();
      assert.equal(await lines(part), count, `${title}: drawn lines`);
    }
    await section(dialog, "Frametime").getByText("Langsamster Frame").waitFor();
    await section(dialog, "Auslastung")
      .getByText(/^RAM im Schnitt \d+,\d GB$/)
      .waitFor();
    await dialog.getByText("143,9", { exact: true }).waitFor();
    await dialog.getByText("6,95 ms", { exact: true }).waitFor();
    await dialog.getByText("NVIDIA GeForce RTX 4070, Treiber 566.36").waitFor();
    assert.equal(await dialog.getByText(/keinen Verlauf/).count(), 0);

    await fitsTheWindow(page, dialog);
    await shots(page, dialog, "charts");
    // The main window's smallest size.
    await page.setViewportSize({ width: 900, height: 600 });
    await fitsTheWindow(page, dialog);
    await shots(page, dialog, "charts-narrow");
    assert.deepEqual(seen.errors, []);
  });

  it("tells that an import has no course and no known conditions", async () => {
    const run = await store({
      id: "detail-import",
      name: "Siege-Bericht",
      source: "siege",
      stats: { ...stats, frames: null, low01: null, frametimeP99: null, longest: null },
      samples: [],
      conditions: null,
    });
    const { seen, dialog } = await openDetail(run.name);
    await dialog.getByText("Diese Quelle liefert nur die Gesamtwerte, keinen Verlauf.").waitFor();
    await dialog
      .getByText("Beim Import sind die Bedingungen nicht bekannt. Halte sie in den Notizen fest.")
      .waitFor();
    assert.equal(await dialog.getByText("0,1 % Low").count(), 0);
    for (const title of ["Frametime", "Auslastung", "Temperatur"])
      assert.equal(await section(dialog, title).count(), 0, title);
    assert.deepEqual(seen.errors, []);
  });
});

describe("the analysis result", () => {
  it("lists the programs of a system analysis and closes one that still runs", async () => {
    session.sim("game", "start", game);
    session.sim("reg", "set", runKey, "Game Launcher", "sz", "C:\\Launcher\\launcher.exe");
    await session.control("tick", {});
    const run = await store({
      id: "detail-analysis",
      name: "Systemanalyse Abend",
      source: "analysis",
      stats: Object.fromEntries(Object.keys(stats).map((key) => [key, null])),
      samples: samples(60),
      apps: [
        {
          app: "Messlauf",
          exe: "messlauf.exe",
          class: "game",
          note: "",
          cpuAvg: 38.2,
          cpuMax: 71.5,
          memoryAvg: 3 * 2 ** 30,
          memoryMax: 4 * 2 ** 30,
          processes: 1,
        },
        {
          app: "Hintergrund-Tool",
          exe: game,
          class: "unknown",
          note: "Nicht signiert, ohne Herstellerangabe.",
          cpuAvg: 6.4,
          cpuMax: 19.5,
          memoryAvg: 420 * 2 ** 20,
          memoryMax: 512 * 2 ** 20,
          processes: 3,
        },
        {
          app: "Game Launcher Pro",
          exe: "launcher.exe",
          class: "known",
          note: "Startet Spiele und lädt Updates.",
          cpuAvg: 1.2,
          cpuMax: 4.0,
          memoryAvg: 180 * 2 ** 20,
          memoryMax: 200 * 2 ** 20,
          processes: 1,
        },
        {
          app: "Windows-Kern",
          exe: "csrss.exe",
          class: "protected",
          note: "",
          cpuAvg: 0.4,
          cpuMax: 1.1,
          memoryAvg: 20 * 2 ** 20,
          memoryMax: 22 * 2 ** 20,
          processes: 2,
        },
      ],
      findings: [
        {
          tone: "warn",
          title: "Hintergrund-Tool kostet Leistung",
          text: "Im Schnitt 6,4 % CPU während des Spiels.",
        },
        { tone: "ok", title: "Genug Arbeitsspeicher frei", text: "Es wurde nie knapp." },
      ],
    });
    const { page, seen, dialog } = await openDetail(run.name);
    await section(dialog, "Ergebnis").getByText("Hintergrund-Tool kostet Leistung").waitFor();

    const table = dialog.getByRole("table");
    const row = (app) => table.getByRole("row").filter({ hasText: app });
    const tool = row("Hintergrund-Tool");
    await tool.getByRole("button", { name: "Beenden" }).waitFor();
    await tool.getByText("3 Prozesse").waitFor();
    await row("Game Launcher Pro").getByText("Läuft nicht mehr").waitFor();
    const autostart = row("Game Launcher Pro").getByRole("switch", {
      name: "Game Launcher Pro mit Windows starten",
    });
    assert.equal(await autostart.getAttribute("aria-checked"), "true");
    // The game and Windows' own programs come only on request.
    assert.equal(await row("Windows-Kern").count(), 0);
    await dialog.getByRole("button", { name: "Auch Spiel und Windows zeigen" }).click();
    await row("Windows-Kern").getByText("Geschützt").waitFor();
    await row("Messlauf").getByText("Spiel", { exact: true }).waitFor();
    await section(dialog, "Einstellungen, die noch offen sind")
      .getByRole("button", { name: "Ändern" })
      .first()
      .waitFor();
    // No frames belong to an analysis, and it says nothing about a missing course.
    assert.equal(await section(dialog, "Frametime").count(), 0);
    assert.equal(await dialog.getByText(/keinen Verlauf/).count(), 0);

    await fitsTheWindow(page, dialog);
    await shots(page, dialog, "analysis");
    await page.setViewportSize({ width: 900, height: 600 });
    await fitsTheWindow(page, dialog);
    await shots(page, dialog, "analysis-narrow");
    await page.setViewportSize({ width: 1280, height: 820 });

    // The list goes where the save dialog says.
    const report = path.join(session.folder, "Systemanalyse.txt");
    await session.control("dialog", { kind: "chosen", path: report });
    await section(dialog, "Ergebnis").getByRole("button", { name: "Liste speichern" }).click();
    await toast(page, "Liste gespeichert.");
    assert.ok(existsSync(report));
    assert.match(readFileSync(report, "utf8"), /Hintergrund-Tool/);

    await tool.getByRole("button", { name: "Beenden" }).click();
    const question = page.getByRole("dialog", { name: "Hintergrund-Tool beenden?" });
    await question.getByRole("button", { name: "Beenden", exact: true }).click();
    await toast(page, "Hintergrund-Tool ist beendet.");
    await session.control("tick", {});
    await tool.getByText("Läuft nicht mehr").waitFor();
    assert.deepEqual(seen.errors, []);
  });
});

describe("editing a run", () => {
  it("saves a new name, a profile and notes, and refuses a name of 81 characters", async () => {
    const run = await store(
      {
        id: "detail-edit",
        name: "Erste Messung",
        source: "presentmon",
        stats,
        samples: samples(30),
      },
      144,
    );
    const profile = (await session.command("list_profiles"))[0];
    assert.ok(profile, "a built-in profile");
    const opened = await openDetail(run.name);
    const { dialog } = opened;
    const save = dialog.getByRole("button", { name: "Speichern", exact: true });
    assert.equal(await save.isDisabled(), true);

    const long = "x".repeat(81);
    await dialog.getByRole("textbox", { name: "Name" }).fill(long);
    await save.click();
    await toast(opened.page, "Der Name muss 1 bis 80 Zeichen lang sein, die Notiz höchstens 2000.");
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dialog.getByRole("textbox", { name: "Name" }).inputValue(), long);

    await dialog.getByRole("textbox", { name: "Name" }).fill("  Nach dem Treiberupdate ");
    await dialog.getByRole("combobox", { name: "Profil" }).selectOption({ label: profile.name });
    await dialog.getByRole("textbox", { name: "Notizen" }).fill("Treiber 566.36, Raytracing aus.");
    await save.click();
    await toast(opened.page, "Messung gespeichert.");
    await dialog.waitFor({ state: "detached" });

    const stored = (await session.command("list_benchmarks")).find((b) => b.id === run.id);
    assert.equal(stored.name, "Nach dem Treiberupdate");
    assert.equal(stored.profileId, profile.id);
    assert.equal(stored.profileName, profile.name);
    assert.equal(stored.notes, "Treiber 566.36, Raytracing aus.");

    // Opened again, the fields start from what is stored now.
    await opened.page.getByRole("button", { name: "Nach dem Treiberupdate", exact: true }).click();
    const again = opened.page.getByRole("dialog", { name: "Nach dem Treiberupdate" });
    assert.equal(await again.getByRole("combobox", { name: "Profil" }).inputValue(), profile.id);
    assert.equal(
      await again.getByRole("textbox", { name: "Notizen" }).inputValue(),
      "Treiber 566.36, Raytracing aus.",
    );
    assert.deepEqual(
      opened.seen.errors.filter(
        (e) => !e.includes("status of 400 (Bad Request) (http://ipc.localhost/update_benchmark)"),
      ),
      [],
    );
  });
});
