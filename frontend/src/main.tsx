import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { applyTheme, defaultTheme } from "./kit/theme";
import { OverlayView } from "./views/OverlayView";
import { PromptView } from "./views/PromptView";
import { StartPage } from "./views/StartPage";
import { viewForHash } from "./views/view";

const views = { main: StartPage, overlay: OverlayView, prompt: PromptView };

// Colours before the first render, so nothing shows in the browser's default white.
applyTheme(defaultTheme.colors);

const root = document.getElementById("root");
if (root) {
  const View = views[viewForHash(window.location.hash)];
  createRoot(root).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
}
