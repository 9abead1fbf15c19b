// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";
import { belowDialogs } from "./dialogStack";

afterEach(cleanup);

/** An owner that closes its dialog unless it is busy. */
function Owner({ busy, onAsked }: { busy: boolean; onAsked: () => void }) {
  const [open, setOpen] = useState(true);
  if (!open) return <p>zu</p>;
  return (
    <Dialog
      title="Version installieren"
      onClose={() => {
        onAsked();
        if (!busy) setOpen(false);
      }}
      footer={<button type="button">Installieren</button>}
    >
      <p>Inhalt</p>
    </Dialog>
  );
}

describe("Dialog", () => {
  it("opens at once, named by its title, with body and footer", () => {
    render(<Owner busy={false} onAsked={vi.fn()} />);
    const dialog = screen.getByRole<HTMLDialogElement>("dialog", { name: "Version installieren" });
    expect(dialog.open).toBe(true);
    expect(screen.getByText("Inhalt")).toBeDefined();
    expect(screen.getByRole("button", { name: "Installieren" })).toBeDefined();
  });

  it.each([
    ["Escape", (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Schließen" }))],
  ])("%s asks the owner, who closes it", (_, close) => {
    const onAsked = vi.fn();
    render(<Owner busy={false} onAsked={onAsked} />);
    close(screen.getByRole("dialog"));
    expect(onAsked).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("zu")).toBeDefined();
  });

  it.each([
    ["Escape", (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Schließen" }))],
  ])("%s leaves it open while the owner refuses", (_, close) => {
    const onAsked = vi.fn();
    render(<Owner busy onAsked={onAsked} />);
    close(screen.getByRole("dialog"));
    expect(onAsked).toHaveBeenCalledOnce();
    expect(screen.getByRole<HTMLDialogElement>("dialog").open).toBe(true);
  });

  it("keeps the browser from closing it on its own", () => {
    const onAsked = vi.fn();
    render(<Owner busy onAsked={onAsked} />);
    const cancel = new Event("cancel", { cancelable: true });
    screen.getByRole("dialog").dispatchEvent(cancel);
    expect(cancel.defaultPrevented).toBe(true);
    expect(screen.getByRole<HTMLDialogElement>("dialog").open).toBe(true);
  });

  it("takes Escape only once when dialogs are nested", () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <Dialog title="Außen" onClose={outer}>
        <Dialog title="Innen" onClose={inner}>
          <input aria-label="Feld" />
        </Dialog>
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Feld" }), { key: "Escape" });
    expect(inner).toHaveBeenCalledOnce();
    expect(outer).not.toHaveBeenCalled();
  });

  it("gives Escape to the top dialog only, wherever the focus is, and not while it is busy", () => {
    const lower = vi.fn();
    const upper = vi.fn();
    function Two({ busy }: { busy: boolean }) {
      const [top, setTop] = useState(true);
      return (
        <>
          <Dialog title="Unten" onClose={lower} />
          {top && (
            <Dialog
              title="Oben"
              onClose={() => {
                upper();
                if (!busy) setTop(false);
              }}
            />
          )}
        </>
      );
    }
    const { rerender } = render(<Two busy />);
    // The button just pressed has gone: the focus lies on the page's body.
    document.body.focus();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(upper).toHaveBeenCalledOnce();
    expect(lower).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog", { name: "Oben" })).toBeDefined();

    rerender(<Two busy={false} />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Oben" })).toBeNull();
    expect(lower).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(lower).toHaveBeenCalledOnce();
  });

  it("leaves Escape to a control that takes it for itself", () => {
    const onAsked = vi.fn();
    render(
      <Dialog title="Kürzel" onClose={onAsked}>
        <input
          aria-label="Kürzel"
          onKeyDown={(event) => {
            event.preventDefault();
          }}
        />
      </Dialog>,
    );
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Kürzel" }), { key: "Escape" });
    expect(onAsked).not.toHaveBeenCalled();
  });

  it("makes what lies below inert while it is open, and gives the focus back", async () => {
    function Page({ open }: { open: boolean }) {
      return (
        <>
          <main {...belowDialogs}>
            <button type="button">Öffnen</button>
          </main>
          {open && (
            <>
              <Dialog title="Unten" onClose={vi.fn()} />
              <Dialog title="Oben" onClose={vi.fn()}>
                <input aria-label="Feld" />
              </Dialog>
            </>
          )}
        </>
      );
    }
    const { rerender } = render(<Page open={false} />);
    const opener = screen.getByRole("button", { name: "Öffnen" });
    opener.focus();
    rerender(<Page open />);
    const layerOf = (name: string) => screen.getByRole("dialog", { name }).parentElement;
    expect(screen.getByRole("main").hasAttribute("inert")).toBe(true);
    expect(layerOf("Unten")?.hasAttribute("inert")).toBe(true);
    expect(layerOf("Oben")?.hasAttribute("inert")).toBe(false);
    // The first control of the top dialog: its close button.
    expect(document.activeElement).toBe(
      within(screen.getByRole("dialog", { name: "Oben" })).getByRole("button", {
        name: "Schließen",
      }),
    );

    rerender(<Page open={false} />);
    expect(screen.getByRole("main").hasAttribute("inert")).toBe(false);
    await waitFor(() => {
      expect(document.activeElement).toBe(opener);
    });
  });

  it("ignores other keys", () => {
    const onAsked = vi.fn();
    render(<Owner busy={false} onAsked={onAsked} />);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(onAsked).not.toHaveBeenCalled();
  });
});
