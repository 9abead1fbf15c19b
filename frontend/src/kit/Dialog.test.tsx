// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./Dialog";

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

  it("ignores other keys", () => {
    const onAsked = vi.fn();
    render(<Owner busy={false} onAsked={onAsked} />);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter" });
    expect(onAsked).not.toHaveBeenCalled();
  });
});
