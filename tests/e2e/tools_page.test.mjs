// The analysis programs page in Debian's chromium against pelvaro-test-host, with the code host
// played by a local HTTPS server: CapFrameX offered, downloaded with its progress in the dialog,
// checked, its wizard started on the simulated machine and its installation noticed.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { randomBytes, createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { goTo, loaded, startSession } from "./harness.mjs";
import { startHttpsServer } from "./https_server.mjs";

const release = "/repos/CXWorld/CapFrameX/releases/latest";
const asset = "/CXWorld/CapFrameX/releases/download/v1.7.2/CapFrameX_v1.7.2_installer.zip";
const uninstall = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\CapFrameX";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP archive with one stored file, as small as the format allows.
function storedZip(name, content) {
  const file = Buffer.from(name);
  const head = (signature, size) => {
    const b = Buffer.alloc(size);
    b.writeUInt32LE(signature, 0);
    return b;
  };
  const local = head(0x04034b50, 30);
  local.writeUInt16LE(20, 4);
  local.writeUInt32LE(crc32(content), 14);
  local.writeUInt32LE(content.length, 18);
  local.writeUInt32LE(content.length, 22);
  local.writeUInt16LE(file.length, 26);
  const central = head(0x02014b50, 46);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt32LE(crc32(content), 16);
  central.writeUInt32LE(content.length, 20);
  central.writeUInt32LE(content.length, 24);
  central.writeUInt16LE(file.length, 28);
  const end = head(0x06054b50, 22);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + file.length, 12);
  end.writeUInt32LE(local.length + file.length + content.length, 16);
  return Buffer.concat([local, file, content, central, file, end]);
}

let session, server, caFolder;

before(async () => {
  const archive = storedZip("CapFrameX_Setup.exe", randomBytes(3 * 1024 * 1024));
  server = await startHttpsServer();
  server.routes[asset] = { body: archive, throttle: { bytes: 64 * 1024, ms: 60 } };
  server.routes[release] = {
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({
      tag_name: "v1.7.2",
      assets: [
        {
          name: "CapFrameX_v1.7.2_installer.zip",
          browser_download_url: server.url(asset),
          digest: `sha256:${createHash("sha256").update(archive).digest("hex")}`,
          size: archive.length,
        },
      ],
    }),
  };
  caFolder = mkdtempSync(path.join(tmpdir(), "pelvaro-e2e-tools-ca-"));
  writeFileSync(path.join(caFolder, "ca.pem"), server.caPem);
  session = await startSession({
    name: "tools",
    env: {
      PELVARO_TEST_TOOL_HOST: `127.0.0.1:${server.port}`,
      PELVARO_TEST_TOOL_CA_FILE: path.join(caFolder, "ca.pem"),
    },
  });
});

after(async () => {
  await session?.close();
  await server?.close();
  if (caFolder) rmSync(caFolder, { recursive: true, force: true });
});

describe("the analysis programs page", () => {
  it("downloads CapFrameX from the code host with its progress, checks it and starts its wizard", async () => {
    const { page, seen } = await session.openPage("index.html");
    await loaded(page);
    await goTo(page, "Analyseprogramme");
    const card = page.getByTestId("tool-capframex");
    await card.getByRole("button", { name: "Installieren" }).waitFor();
    await session.shot(page, "page", { fullPage: true });

    await card.getByRole("button", { name: "Installieren" }).click();
    const dialog = page.getByRole("dialog", { name: "CapFrameX installieren" });
    await dialog.getByText("Die Datei kommt direkt vom Hersteller:").waitFor();
    await dialog.getByText(`127.0.0.1:${server.port}`, { exact: true }).waitFor();
    await dialog.getByText("Prüfsumme des Herstellers und Signatur").waitFor();
    await session.shot(page, "offer");

    await dialog.getByRole("button", { name: "Herunterladen und prüfen" }).click();
    const meter = dialog.getByRole("meter", { name: "Download" });
    await page.waitForFunction(() => {
      const now = document.querySelector('[role="meter"][aria-label="Download"]');
      const value = Number(now?.getAttribute("aria-valuenow"));
      return value > 0 && value < 100;
    });
    await dialog.getByText(/Wird geladen und geprüft … .* von 3 MB/).waitFor();
    await session.shot(page, "progress");
    await page.keyboard.press("Escape");
    assert.ok(await dialog.isVisible(), "Escape must not close the dialog during a download");
    await dialog.getByRole("button", { name: "Download abbrechen" }).waitFor();

    const checked = dialog.getByText(
      "Die Datei ist nicht signiert, ihre Prüfsumme stimmt aber mit der des Herstellers überein.",
    );
    await checked.waitFor({ timeout: 30_000 });
    assert.equal(await meter.count(), 0);
    await session.shot(page, "checked");

    await dialog.getByRole("button", { name: "Installationsassistent starten" }).click();
    await dialog.getByText(/Der Assistent des Herstellers läuft/).waitFor();
    const opened = session.sim("opened");
    assert.match(opened, /downloads\/capframex\/.*CapFrameX_Setup\.exe/, opened);
    await session.shot(page, "started");

    // The vendor's wizard finishes: the next poll of the list notices the Uninstall entry.
    session.sim("reg", "set", uninstall, "DisplayName", "sz", "CapFrameX");
    session.sim("reg", "set", uninstall, "DisplayVersion", "sz", "1.7.2");
    await dialog
      .getByText("CapFrameX ist installiert und wurde erkannt.")
      .waitFor({ timeout: 15_000 });
    await dialog.getByRole("button", { name: "Schließen" }).last().click();
    await dialog.waitFor({ state: "hidden" });
    await card.getByText("1.7.2").waitFor();
    assert.equal(await card.getByRole("button", { name: "Installieren" }).count(), 0);
    await session.shot(page, "installed", { fullPage: true });

    assert.ok(seen.events.includes("tool-progress"), JSON.stringify(seen.events));
    assert.deepEqual(seen.errors, []);
  });
});
