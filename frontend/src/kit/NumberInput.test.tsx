// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NumberInput } from "./NumberInput";
import { committedNumber } from "./numberText";

afterEach(cleanup);

describe("committedNumber with min 1, max 10 and current value 5", () => {
  it.each([
    // A comma is no decimal mark: the field keeps its value.
    ["12,7", 5],
    ["12.7", 10],
    ["", 5],
    ["   ", 5],
    ["abc", 5],
    ["7 kg", 5],
    ["0x8", 5],
    ["1e1", 5],
    ["3", 3],
    [" 8 ", 8],
    ["+4", 4],
    ["4.5", 5],
    ["4.49", 4],
    ["7.", 7],
    [".6", 1],
    ["0", 1],
    ["-3", 1],
    ["99999999999999999999", 10],
  ])("%j commits %i", (text, result) => {
    expect(committedNumber(text, 5, 1, 10)).toBe(result);
  });
});

describe("NumberInput", () => {
  const setup = (value = 5) => {
    const onCommit = vi.fn();
    const view = render(
      <NumberInput value={value} min={1} max={10} unit="s" label="Dauer" onCommit={onCommit} />,
    );
    const field = screen.getByRole<HTMLInputElement>("textbox", { name: "Dauer" });
    return { onCommit, field, view };
  };

  it("commits the rounded, clamped number on leaving the field", () => {
    const { onCommit, field } = setup();
    fireEvent.change(field, { target: { value: "12.7" } });
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.blur(field);
    expect(onCommit).toHaveBeenCalledExactlyOnceWith(10);
    expect(field.value).toBe("10");
  });

  it("commits on Enter", () => {
    const { onCommit, field } = setup();
    fireEvent.change(field, { target: { value: "7.4" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledExactlyOnceWith(7);
    expect(field.value).toBe("7");
  });

  it("commits once for Enter followed by leaving the field", () => {
    const { onCommit, field } = setup();
    fireEvent.change(field, { target: { value: "8" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.blur(field);
    expect(onCommit).toHaveBeenCalledExactlyOnceWith(8);
  });

  it.each([["12,7"], [""], ["fünf"]])("puts the current value back for %j", (text) => {
    const { onCommit, field } = setup();
    fireEvent.change(field, { target: { value: text } });
    fireEvent.blur(field);
    expect(onCommit).not.toHaveBeenCalled();
    expect(field.value).toBe("5");
  });

  it("does not commit a result equal to the current value", () => {
    const { onCommit, field } = setup();
    fireEvent.change(field, { target: { value: "5.2" } });
    fireEvent.blur(field);
    expect(onCommit).not.toHaveBeenCalled();
    expect(field.value).toBe("5");
  });

  it("shows a missing value (NaN) as an empty field and commits nothing for it", () => {
    const onCommit = vi.fn();
    render(<NumberInput value={Number.NaN} min={1} max={10} label="Dauer" onCommit={onCommit} />);
    const field = screen.getByRole<HTMLInputElement>("textbox");
    expect(field.value).toBe("");
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.blur(field);
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: "4" } });
    fireEvent.blur(field);
    expect(onCommit).toHaveBeenCalledExactlyOnceWith(4);
  });

  it("shows a new value from outside in place of typed text", () => {
    const onCommit = vi.fn();
    const { field, view } = setup();
    fireEvent.change(field, { target: { value: "9" } });
    view.rerender(
      <NumberInput value={3} min={1} max={10} unit="s" label="Dauer" onCommit={onCommit} />,
    );
    expect(field.value).toBe("3");
    expect(screen.getByText("s")).toBeDefined();
  });
});
