import { afterEach, describe, expect, it, vi } from "vitest";
import { commandUrl, deliverEvent, invoke, listen, refusalText, windowLabel } from "./transport";

describe("windowLabel", () => {
  it.each([
    ["", "", "main"],
    ["", "#overlay", "overlay"],
    ["", "#prompt", "prompt"],
    ["?label=overlay", "", "overlay"],
    ["?label=foo", "#prompt", "foo"],
    ["?x=1", "#Overlay", "main"],
  ])("search %j, hash %j: %s", (search, hash, label) => {
    expect(windowLabel(search, hash)).toBe(label);
  });
});

describe("commandUrl", () => {
  it.each([
    ["list_profiles", true, "ipc://localhost/list_profiles"],
    ["list_profiles", false, "http://ipc.localhost/list_profiles"],
    ["plugin:window|close", true, "ipc://localhost/plugin%3Awindow%7Cclose"],
    ["plugin:window|close", false, "http://ipc.localhost/plugin%3Awindow%7Cclose"],
  ])("%s (webview %s)", (command, webview, url) => {
    expect(commandUrl(command, webview)).toBe(url);
  });
});

describe("refusalText", () => {
  it.each([
    ['"Command x not found"', "Command x not found"],
    ['"Der Name muss 1 bis 60 Zeichen lang sein."', "Der Name muss 1 bis 60 Zeichen lang sein."],
    ["kein JSON", "kein JSON"],
    ['{"a":1}', '{"a":1}'],
  ])("%s", (body, text) => {
    expect(refusalText(body)).toBe(text);
  });
});

function answer(status: number, body: string) {
  return vi.fn(() => Promise.resolve(new Response(body, { status })));
}

describe("invoke and listen", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("posts the arguments with the window label and resolves with the result", async () => {
    const fetch = answer(200, "[1,2]");
    vi.stubGlobal("fetch", fetch);
    vi.stubGlobal("window", {
      location: { protocol: "http:", search: "?label=overlay", hash: "" },
    });
    await expect(invoke("list_profiles", { a: 1 })).resolves.toEqual([1, 2]);
    expect(fetch).toHaveBeenCalledWith("http://ipc.localhost/list_profiles", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Pelvaro-Window": "overlay" },
      body: '{"a":1}',
    });
  });

  it("rejects with the program's text", async () => {
    vi.stubGlobal("fetch", answer(400, '"Command nope not found"'));
    vi.stubGlobal("window", { location: { protocol: "pelvaro:", search: "", hash: "" } });
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("hands the webview's events to the page's listeners until they unlisten", async () => {
    const fetch = answer(200, "7");
    vi.stubGlobal("fetch", fetch);
    const page: Pick<Window, "location" | "__PELVARO_EVENT__"> = {
      location: { protocol: "pelvaro:", search: "", hash: "#overlay" } as Location,
    };
    vi.stubGlobal("window", page);
    const seen: unknown[] = [];
    const stop = await listen("snapshot", (payload) => seen.push(payload));
    expect(fetch).toHaveBeenCalledWith(
      "ipc://localhost/plugin%3Aevent%7Clisten",
      expect.anything(),
    );
    page.__PELVARO_EVENT__?.("snapshot", '{"cpu":3}');
    deliverEvent("session-changed", "null");
    deliverEvent("snapshot", "not json");
    stop();
    deliverEvent("snapshot", "1");
    expect(seen).toEqual([{ cpu: 3 }]);
  });
});
