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
    if (!overlay || !element || typeof ResizeObserver === "undefined") return;
    const report = () => {
      const { width, height } = element.getBoundingClientRect();
      if (width > 1) api.overlaySize(Math.ceil(width), Math.ceil(height)).catch(() => undefined);
    };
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
