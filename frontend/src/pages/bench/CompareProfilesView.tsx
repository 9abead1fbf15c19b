import { useState } from "react";
import { Card } from "../../kit";
import type { Benchmark } from "../../records";
import { BenchmarkComparison } from "./BenchmarkComparison";
import { ComparePicker } from "./ComparePicker";
import { chosenGroups, groupOptions, profileGroups } from "./compareRules";

/** The runs of one profile against another's; `list` as for CompareRunsView. */
export function CompareProfilesView({ list }: { list: Benchmark[] }) {
  const [a, setA] = useState<string | null>(null);
  const [b, setB] = useState<string | null>(null);
  const groups = profileGroups(list);
  const chosen = chosenGroups(groups, a, b);
  if (!chosen)
    return (
      <Card>
        Dafür brauchst du Messungen mit zwei verschiedenen Profilen oder mit und ohne Profil. Die
        Zuordnung kannst du in jeder Messung ändern.
      </Card>
    );
  const [groupA, groupB] = chosen;
  const options = groupOptions(groups);
  return (
    <div className="flex flex-col gap-4">
      <Card>
        <ComparePicker
          a={groupA.name}
          b={groupB.name}
          oa={options}
          ob={options}
          setA={setA}
          setB={setB}
        />
      </Card>
      <BenchmarkComparison a={groupA.runs} b={groupB.runs} an={groupA.name} bn={groupB.name} />
    </div>
  );
}
