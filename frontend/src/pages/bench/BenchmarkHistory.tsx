import { memo } from "react";
import { Badge, Card, IconButton, formatDateTime, formatNumber } from "../../kit";
import type { Benchmark } from "../../records";
import { sourceLabel } from "./benchRules";

interface BenchmarkHistoryProps {
  list: Benchmark[];
  open: (id: string) => void;
  remove: (run: Benchmark) => void;
}

function frametime(value: number | null): string {
  return value === null ? "–" : `${formatNumber(value, 2)} ms`;
}

const cell = "px-2 py-2 xl:px-3";
const figure = `${cell} text-right whitespace-nowrap tabular-nums`;

/** Every stored run, newest first; a live run's ticks leave it alone. */
export const BenchmarkHistory = memo(function BenchmarkHistory({
  list,
  open,
  remove,
}: BenchmarkHistoryProps) {
  return (
    <Card>
      <div className="-mx-2 overflow-x-auto">
        <table className="w-full border-collapse text-left">
          <thead className="text-[13px] text-muted">
            <tr>
              <th scope="col" className={`${cell} font-medium`}>
                Name
              </th>
              <th scope="col" className={`${cell} font-medium`}>
                Profil
              </th>
              <th scope="col" className={`${cell} font-medium`}>
                Quelle
              </th>
              <th scope="col" className={`${cell} text-right font-medium whitespace-nowrap`}>
                Ø FPS
              </th>
              <th scope="col" className={`${cell} text-right font-medium whitespace-nowrap`}>
                1 % Low
              </th>
              <th scope="col" className={`${cell} text-right font-medium whitespace-nowrap`}>
                0,1 % Low
              </th>
              <th scope="col" className={`${cell} text-right font-medium whitespace-nowrap`}>
                Ø Frametime
              </th>
              <th scope="col" className={cell}>
                <span className="sr-only">Aktionen</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {list.map((b) => (
              <tr key={b.id} className="border-t border-border" data-testid="bench-row">
                {/* The name takes what the figures leave and wraps rather than push them out. */}
                <td className={`${cell} w-full min-w-36`}>
                  <button
                    type="button"
                    className="text-left font-medium break-words hover:text-accent"
                    onClick={() => {
                      open(b.id);
                    }}
                  >
                    {b.name}
                  </button>
                  <div className="text-[13px] text-muted">{formatDateTime(b.createdAt)}</div>
                </td>
                <td className={cell}>
                  {b.profileName ?? <span className="text-muted">Keines</span>}
                </td>
                <td className={`${cell} whitespace-nowrap`}>
                  <Badge>{sourceLabel(b.source)}</Badge>
                </td>
                <td className={figure}>{formatNumber(b.stats.avgFps, 1)}</td>
                <td className={figure}>{formatNumber(b.stats.low1, 1)}</td>
                <td className={figure}>{formatNumber(b.stats.low01, 1)}</td>
                <td className={figure}>{frametime(b.stats.frametimeAvg)}</td>
                <td className={`${cell} text-right`}>
                  <IconButton
                    icon="trash"
                    danger
                    label={`${b.name} löschen`}
                    onClick={() => {
                      remove(b);
                    }}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </Card>
  );
});
