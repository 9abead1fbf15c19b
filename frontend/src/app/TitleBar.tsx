import { useEffect, useState } from "react";
import { Icon, Logo } from "../kit";
import { ignoreFailure, windowCommands } from "./windowCommands";

function WindowButton({
  icon,
  label,
  onClick,
  close = false,
}: {
  icon: string;
  label: string;
  onClick: () => void;
  close?: boolean;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={`inline-flex h-10 w-12 items-center justify-center text-muted transition-colors ${
        close ? "hover:bg-bad hover:text-white" : "hover:bg-hover hover:text-text"
      }`}
    >
      <Icon name={icon} size={16} />
    </button>
  );
}

/** The frameless window's own title bar: a drag region and the three window buttons. */
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let gone = false;
    const read = () => {
      windowCommands.isMaximized().then(
        (state) => {
          if (!gone) setMaximized(state);
        },
        () => undefined,
      );
    };
    read();
    window.addEventListener("resize", read);
    return () => {
      gone = true;
      window.removeEventListener("resize", read);
    };
  }, []);

  return (
    // Above every dialog's backdrop: the window can be moved and minimised while one is open.
    <header className="relative z-[60] flex h-10 shrink-0 items-center border-b border-border bg-sidebar">
      <div
        className="flex h-full min-w-0 flex-1 items-center gap-2 px-3"
        data-testid="drag-region"
        onMouseDown={(event) => {
          if (event.button === 0 && event.detail === 1)
            ignoreFailure(windowCommands.startDragging());
        }}
        onDoubleClick={() => {
          ignoreFailure(windowCommands.doubleClickMaximize());
        }}
      >
        <Logo size={18} />
        <span className="font-display text-[13px] font-semibold">Pelvaro</span>
      </div>
      <WindowButton
        icon="min"
        label="Minimieren"
        onClick={() => {
          ignoreFailure(windowCommands.minimize());
        }}
      />
      <WindowButton
        icon={maximized ? "restore" : "max"}
        label={maximized ? "Verkleinern" : "Maximieren"}
        onClick={() => {
          ignoreFailure(windowCommands.toggleMaximize());
        }}
      />
      <WindowButton
        icon="close"
        label="Schließen"
        close
        onClick={() => {
          ignoreFailure(windowCommands.close());
        }}
      />
    </header>
  );
}
