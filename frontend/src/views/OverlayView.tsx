import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { subscribe } from "../ipc/events";
import type { Overlay, OverlayPayload, Settings } from "../records";
import { OverlayPanel } from "./OverlayPanel";

/** The click-through overlay window: the panel, and its size for the program to fit the window. */
export function OverlayView() {
  const [overlay, setOverlay] = useState<Overlay | null>(null);
  const [values, setValues] = useState<OverlayPayload>({});
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // Only the panel shows in the transparent window; the overlay has colours of its own.
    document.documentElement.classList.add("overlay");
    let gone = false;
    const stops = [
      subscribe("settings-changed", (payload) => {
        setOverlay((payload as Settings).overlay);
      }),
      subscribe("overlay-data", (payload) => {
        setValues(payload === null ? {} : (payload as OverlayPayload));
      }),
    ];
    Promise.all([api.settings(), api.overlayData()]).then(
      ([settings, data]) => {
        if (gone) return;
        setValues(data ?? {});
        setOverlay(settings.overlay);
      },
      // Without its settings the overlay stays empty and reports no size.
      () => undefined,
    );
    return () => {
      gone = true;
      for (const stop of stops) stop();
    };
  }, []);

  useEffect(() => {
    const element = box.current;
    if (!overlay || !element) return;
    let reported = { width: 0, height: 0 };
    const report = () => {
      const rect = element.getBoundingClientRect();
      if (rect.width <= 1) return;
      const size = { width: Math.ceil(rect.width), height: Math.ceil(rect.height) };
      // The observer's first call repeats what was measured at once.
      if (size.width === reported.width && size.height === reported.height) return;
      reported = size;
      api.overlaySize(size.width, size.height).catch(() => undefined);
    };
    // Measured at once: the window stays hidden until it knows this size, and a hidden web view
    // delivers no size observations.
    report();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(report);
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, [overlay]);

  if (!overlay) return null;
  return (
    <div ref={box} className="inline-block w-max" data-testid="overlay-box">
      <OverlayPanel settings={overlay} values={values} />
    </div>
  );
}
