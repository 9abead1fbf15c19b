import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot } from "./app/AppRoot";
import { applyTheme, defaultTheme } from "./kit";
import { OverlayView } from "./views/OverlayView";
import { PromptView } from "./views/PromptView";
import { viewForHash } from "./views/view";

const views = { main: AppRoot, overlay: OverlayView, prompt: PromptView };

const view = viewForHash(window.location.hash);
// Colours before the first render, so nothing shows in the browser's default white; the overlay
// keeps its own.
if (view !== "overlay") applyTheme(defaultTheme.colors);

const root = document.getElementById("root");
if (root) {
  const View = views[view];
  createRoot(root).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
}
