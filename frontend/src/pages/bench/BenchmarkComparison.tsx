import { Card, ChartLegend, FpsBarChart, Notice, type ChartSeries } from "../../kit";
import type { Benchmark } from "../../records";
import {
  compareLines,
  difference,
  differenceText,
  differenceTone,
  fpsBars,
  mixedGames,
  valueText,
} from "./compareRules";

interface BenchmarkComparisonProps {
  /** The runs of the baseline side. */
  a: readonly Benchmark[];
  b: readonly Benchmark[];
  an: string;
  bn: string;
}

const toneClass = { ok: "text-ok font-medium", bad: "text-bad font-medium" };

/** Side A against side B: their means as bars and as a table of differences. */
export function BenchmarkComparison({ a, b, an, bn }: BenchmarkComparisonProps) {
  const lines = compareLines(a, b);
  const bars = fpsBars(lines);
  const series: ChartSeries[] = [
    { key: "a", name: an, color: "var(--c-series1)" },
    { key: "b", name: bn, color: "var(--c-series2)" },
  ];
  const cell = "px-2 py-2 xl:px-3";
  const name = "min-w-24 [overflow-wrap:anywhere]";
  const number = `${cell} text-right whitespace-nowrap tabular-nums`;
  return (
    <div className="flex flex-col gap-4">
      {mixedGames(a, b) && (
        <Notice tone="warn">
          Die Messungen stammen aus verschiedenen Spielen. Der Unterschied sagt dann nichts über die
          Profile aus.
        </Notice>
      )}
      {(a.length < 3 || b.length < 3) && (
        <Notice>
          Ein einzelner Lauf schwankt um einige Prozent. Belastbar wird der Vergleich ab drei
          Messungen je Seite.
        </Notice>
      )}
      {bars.length > 0 && (
        <Card
          title="FPS im Vergleich"
          icon="bench"
          action={
            // Run names may be long single words; they wrap rather than widen the card.
            <div className="min-w-0 [overflow-wrap:anywhere]">
              <ChartLegend series={series} />
            </div>
          }
        >
          <FpsBarChart data={bars} series={series} />
        </Card>
      )}
      <Card>
        <div className="-mx-2 overflow-x-auto">
          <table className="w-full border-collapse text-left">
            <thead className="text-[13px] text-muted">
              <tr>
                <th scope="col" className={`${cell} font-medium`}>
                  Wert
                </th>
                <th scope="col" className={`${cell} text-right font-medium ${name}`}>
                  {an}
                </th>
                <th scope="col" className={`${cell} text-right font-medium ${name}`}>
                  {bn}
                </th>
                <th scope="col" className={`${cell} text-right font-medium`}>
                  Unterschied
                </th>
              </tr>
            </thead>
            <tbody>
              {lines.map((line) => {
                const diff = difference(line.a, line.b);
                const tone = differenceTone(diff, line.better);
                return (
                  <tr key={line.label} className="border-t border-border">
                    <th scope="row" className={`${cell} font-normal whitespace-nowrap`}>
                      {line.label}
                    </th>
                    <td className={number}>{valueText(line.a, line.unit, line.digits)}</td>
                    <td className={number}>{valueText(line.b, line.unit, line.digits)}</td>
                    <td className={`${number} ${tone ? toneClass[tone] : ""}`}>
                      {differenceText(diff)}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      </Card>
    </div>
  );
}
