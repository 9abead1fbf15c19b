import "./hostTimers";
import { lazy, StrictMode, Suspense } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot } from "./app/AppRoot";
import { applyTheme, defaultTheme } from "./kit";
import { viewForHash } from "./views/view";

// The main window's code comes with the document; the overlay and the prompt, each in a window of
// its own, load theirs when they open.
const OverlayView = lazy(async () => ({
  default: (await import("./views/OverlayView")).OverlayView,
}));
const PromptView = lazy(async () => ({
  default: (await import("./views/PromptView")).PromptView,
}));

const views = { main: AppRoot, overlay: OverlayView, prompt: PromptView };

const view = viewForHash(window.location.hash);
// Colours before the first render, so nothing shows in the browser's default white; the overlay
// is transparent from the start and keeps its own colours.
if (view === "overlay") document.documentElement.classList.add("overlay");
else applyTheme(defaultTheme.colors);

const root = document.getElementById("root");
if (root) {
  const View = views[view];
  const reactRoot = createRoot(root);
  // The first render and its effects at once, so that the main window's start data are asked for
  // while the page draws its first frame, not only after it.
  flushSync(() => {
    reactRoot.render(
      <StrictMode>
        <Suspense fallback={null}>
          <View />
        </Suspense>
      </StrictMode>,
    );
  });
}
