import { describe, expect, it } from "vitest";
import { installer, toolOffer, toolStatus } from "./testTools";
import {
  bodyCase,
  checkNotice,
  footerCase,
  progressFor,
  progressPercent,
  type DialogState,
} from "./toolRules";

const idle: DialogState = { offer: null, offerFailure: null, action: null, started: false };
const failure = "Der Hersteller antwortet nicht.";

describe("the install dialog's cases", () => {
  // Each row makes every earlier case true as well where it can, so the order is what is tested.
  it.each([
    [
      "installed beats everything",
      { installed: true, ready: installer(), viaBrowser: true },
      { started: true, offer: toolOffer(), action: "load" },
      "installed",
      "close",
    ],
    [
      "started beats a ready installer",
      { ready: installer(), viaBrowser: true },
      { started: true, offer: toolOffer() },
      "started",
      "close",
    ],
    [
      "a ready installer beats browser-only",
      { ready: installer(), viaBrowser: true },
      { offer: toolOffer(), action: "load" },
      "ready",
      "install",
    ],
    [
      "browser-only beats a download",
      { viaBrowser: true },
      { offer: toolOffer(), action: "load" },
      "browser",
      "browser",
    ],
    [
      "downloading shows the offer and only cancel",
      {},
      { offer: toolOffer(), action: "load" },
      "offer",
      "cancel",
    ],
    [
      "browser-only never asks, so nothing failed",
      { viaBrowser: true },
      { offerFailure: failure },
      "browser",
      "browser",
    ],
    ["an offer", {}, { offer: toolOffer(), offerFailure: failure }, "offer", "download"],
    ["a failed request for the offer", {}, { offerFailure: failure }, "offerFailed", "retry"],
    ["still asking", {}, {}, "asking", "download"],
  ] as const)("%s", (_name, tool, state, body, footer) => {
    const shown = { ...idle, ...state };
    expect(bodyCase(toolStatus(tool), shown)).toBe(body);
    expect(footerCase(toolStatus(tool), shown)).toBe(footer);
  });
});

describe("checkNotice", () => {
  it.each([
    [
      "ACME GmbH",
      true,
      "ok",
      "Die Datei ist gültig signiert von ACME GmbH. Auch die Prüfsumme des Herstellers stimmt.",
    ],
    ["ACME GmbH", false, "ok", "Die Datei ist gültig signiert von ACME GmbH."],
    [
      null,
      true,
      "ok",
      "Die Datei ist nicht signiert, ihre Prüfsumme stimmt aber mit der des Herstellers überein.",
    ],
    [null, false, "warn", "Die Datei ist nicht signiert."],
  ])("signer %s, digest confirmed %s", (signer, confirmed, tone, text) => {
    expect(checkNotice(installer({ signer, hash_confirmed: confirmed }))).toEqual([tone, text]);
  });
});

describe("progress", () => {
  it.each([
    [
      "this tool's",
      { id: "capframex", done: 5, total: 10 },
      { id: "capframex", done: 5, total: 10 },
    ],
    [
      "without total",
      { id: "capframex", done: 5, total: null },
      { id: "capframex", done: 5, total: null },
    ],
    ["another tool's", { id: "hwinfo", done: 5, total: 10 }, null],
    ["not a progress", "capframex", null],
    ["without bytes", { id: "capframex" }, null],
  ])("%s progress", (_name, payload, kept) => {
    expect(progressFor("capframex", payload)).toEqual(kept);
  });

  it.each([
    [{ id: "a", done: 5, total: 20 }, 25],
    [{ id: "a", done: 5, total: null }, 0],
    [{ id: "a", done: 0, total: 0 }, 0],
    [null, 0],
  ])("fills the meter for %o to %d", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
