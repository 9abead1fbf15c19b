// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Button, IconButton } from "./Button";
import { ChartTooltip } from "./ChartTooltip";
import { Icon } from "./Icon";
import { iconNames } from "./icons";
import { LiveText } from "./LiveText";
import { Meter } from "./Meter";
import { RiskBadge } from "./Badge";
import { Select } from "./Select";
import { Switch } from "./Switch";
import { Tabs } from "./Tabs";

afterEach(cleanup);

describe("Switch", () => {
  it.each([
    [true, false],
    [false, true],
  ])("on %s reports %s", (on, next) => {
    const onChange = vi.fn();
    render(<Switch on={on} onChange={onChange} label="Overlay anzeigen" />);
    const control = screen.getByRole("switch", { name: "Overlay anzeigen" });
    expect(control.getAttribute("aria-checked")).toBe(String(on));
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledExactlyOnceWith(next);
  });

  it("reports nothing while disabled", () => {
    const onChange = vi.fn();
    render(<Switch on onChange={onChange} label="Minimiert starten" disabled />);
    fireEvent.click(screen.getByRole("switch"));
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe("Select", () => {
  it("hands back the option's value with its own type", () => {
    const onChange = vi.fn();
    const options = [
      [15, "15 Sekunden"],
      [30, "30 Sekunden"],
    ] as const;
    render(<Select value={30} options={options} onChange={onChange} label="Dauer der Analyse" />);
    const select = screen.getByRole<HTMLSelectElement>("combobox", { name: "Dauer der Analyse" });
    expect(select.value).toBe("30");
    fireEvent.change(select, { target: { value: "15" } });
    expect(onChange).toHaveBeenCalledExactlyOnceWith(15);
  });
});

describe("Tabs", () => {
  it("marks the chosen tab and reports a click", () => {
    const onChange = vi.fn();
    const options = [
      ["history", "Messungen"],
      ["compare", "Messungen vergleichen"],
    ] as const;
    render(<Tabs value="history" options={options} onChange={onChange} />);
    expect(screen.getByRole("tab", { name: "Messungen" }).getAttribute("aria-selected")).toBe(
      "true",
    );
    fireEvent.click(screen.getByRole("tab", { name: "Messungen vergleichen" }));
    expect(onChange).toHaveBeenCalledExactlyOnceWith("compare");
  });
});

describe("Meter", () => {
  it.each([
    [null, "0", "0%"],
    [42.6, "43", "42.6%"],
    [42.64, "43", "42.6%"],
    [-5, "0", "0%"],
    [140, "100", "100%"],
  ])("%s is shown as %s", (value, announced, width) => {
    render(<Meter value={value} label="CPU-Last" />);
    const meter = screen.getByRole("meter", { name: "CPU-Last" });
    expect(meter.getAttribute("aria-valuenow")).toBe(announced);
    expect((meter.firstElementChild as HTMLElement).style.width).toBe(width);
  });

  it("follows new values, each meter to the last it was given", async () => {
    const meters = (cpu: number, gpu: number) => (
      <>
        <Meter value={cpu} label="CPU-Last" />
        <Meter value={gpu} label="GPU-Last" />
      </>
    );
    const { rerender } = render(meters(10, 80));
    rerender(meters(20, 70));
    rerender(meters(35.04, 70));
    const bar = (label: string) =>
      screen.getByRole("meter", { name: label }).firstElementChild as HTMLElement;
    expect(screen.getByRole("meter", { name: "CPU-Last" }).getAttribute("aria-valuenow")).toBe(
      "35",
    );
    await waitFor(() => {
      expect(bar("CPU-Last").style.width).toBe("35%");
    });
    expect(bar("GPU-Last").style.width).toBe("70%");
    // Back to where it started: the bar follows again.
    rerender(meters(10, 70));
    await waitFor(() => {
      expect(bar("CPU-Last").style.width).toBe("10%");
    });
  });
});

describe("LiveText", () => {
  it("puts a changed text in as a new text node and leaves an unchanged one alone", () => {
    const { container, rerender } = render(
      <p>
        <LiveText>12 von 60 s</LiveText>
      </p>,
    );
    const first = container.querySelector("p")?.firstChild;
    rerender(
      <p>
        <LiveText>12 von 60 s</LiveText>
      </p>,
    );
    expect(container.querySelector("p")?.firstChild).toBe(first);
    rerender(
      <p>
        <LiveText>13 von 60 s</LiveText>
      </p>,
    );
    const next = container.querySelector("p")?.firstChild;
    expect(next).not.toBe(first);
    expect(next?.nodeValue).toBe("13 von 60 s");
    // the old node was taken out, not written over
    expect(first?.nodeValue).toBe("12 von 60 s");
    expect(container.querySelector("p")?.childNodes).toHaveLength(1);
  });
});

describe("Button", () => {
  it("is disabled and shows the spinner in place of its icon while busy", () => {
    const onClick = vi.fn();
    render(
      <Button icon="refresh" busy onClick={onClick}>
        Nach Updates suchen
      </Button>,
    );
    const button = screen.getByRole<HTMLButtonElement>("button", { name: /Nach Updates suchen/ });
    expect(button.disabled).toBe(true);
    expect(screen.getByRole("status", { name: "Lädt" })).toBeDefined();
    expect(button.querySelector("[data-icon]")).toBeNull();
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
  });

  it("names an icon button by its label, also as tooltip", () => {
    render(<IconButton icon="trash" label="Messung löschen" danger />);
    expect(screen.getByRole("button", { name: "Messung löschen" }).title).toBe("Messung löschen");
  });
});

describe("Icon", () => {
  it("knows 48 names and draws info for any other", () => {
    expect(iconNames).toHaveLength(48);
    const { container } = render(<Icon name="kein-icon" />);
    expect(container.querySelector("svg")?.dataset.icon).toBe("info");
  });
});

describe("RiskBadge", () => {
  it.each([
    ["low", "Geringes Risiko", "text-ok"],
    ["medium", "Mittleres Risiko", "text-warn"],
    ["high", "Hohes Risiko", "text-bad"],
  ] as const)("%s", (risk, text, tone) => {
    render(<RiskBadge risk={risk} />);
    expect(screen.getByText(text).className).toContain(tone);
  });
});

describe("ChartTooltip", () => {
  const series = [
    { key: "a", name: "Profil A", color: "var(--c-series1)" },
    { key: "b", name: "Profil B", color: "var(--c-series2)" },
  ];

  it("lists each series with a number, formatted with the unit", () => {
    render(
      <ChartTooltip
        point={{ name: "Ø FPS", a: 1234.56, b: null }}
        series={series}
        unit="FPS"
        digits={1}
        title={(point) => (point as { name: string }).name}
      />,
    );
    expect(screen.getByText("Ø FPS")).toBeDefined();
    expect(screen.getByText("Profil A")).toBeDefined();
    expect(screen.getByText("1.234,6 FPS")).toBeDefined();
    expect(screen.queryByText("Profil B")).toBeNull();
  });

  it("shows nothing without a point", () => {
    const { container } = render(
      <ChartTooltip point={null} series={series} unit="%" digits={0} title={() => "t"} />,
    );
    expect(container.innerHTML).toBe("");
  });
});
