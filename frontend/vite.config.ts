/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  // The program serves these files from its own table; nothing is fetched from elsewhere.
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    // The shell's policy allows no inline script, so nothing may be inlined as a data: URL.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: { port: 1420, strictPort: true },
  // A deadline for a test that hangs, not a speed goal: the whole suite runs beside the other
  // test programs.
  test: { testTimeout: 30_000 },
});
