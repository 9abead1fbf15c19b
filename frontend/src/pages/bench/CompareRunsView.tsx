import { useState } from "react";
import { Card } from "../../kit";
import type { Benchmark } from "../../records";
import { BenchmarkComparison } from "./BenchmarkComparison";
import { ComparePicker } from "./ComparePicker";
import { chosenRuns, runOptions } from "./compareRules";

/** One stored run against another; `list` holds the runs without system analyses, newest first. */
export function CompareRunsView({ list }: { list: Benchmark[] }) {
  // null until the user picks: the start choice then follows the list.
  const [a, setA] = useState<string | null>(null);
  const [b, setB] = useState<string | null>(null);
  const runs = chosenRuns(list, a, b);
  if (!runs) return <Card>Für einen Vergleich brauchst du mindestens zwei Messungen.</Card>;
  const [runA, runB] = runs;
  const options = runOptions(list);
  return (
    <div className="flex flex-col gap-4">
      <Card>
        <ComparePicker a={runA.id} b={runB.id} oa={options} ob={options} setA={setA} setB={setB} />
      </Card>
      <BenchmarkComparison a={[runA]} b={[runB]} an={runA.name} bn={runB.name} />
    </div>
  );
}
