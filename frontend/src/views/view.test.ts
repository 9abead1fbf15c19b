import { describe, expect, it } from "vitest";
import { viewForHash } from "./view";

describe("viewForHash", () => {
  it.each([
    ["#overlay", "overlay"],
    ["#prompt", "prompt"],
    ["", "main"],
    ["#", "main"],
    ["#Overlay", "main"],
    ["#overlay/x", "main"],
    ["#dashboard", "main"],
  ])("%j shows %s", (hash, view) => {
    expect(viewForHash(hash)).toBe(view);
  });
});
