import { memo } from "react";
import { useLive } from "../../app/liveStore";
import { share } from "../../app/share";
import { Card, ChartLegend, LoadChart, type ChartSeries } from "../../kit";
import { loadSeries } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";
import { ValueTile } from "./ValueTile";

function StatusTiles() {
  const cpu = useLive((s) => s.snapshot?.cpu.usage);
  const gpu = useLive((s) => s.snapshot?.gpus[0]?.usage);
  const gpuReason = useLive((s) => s.snapshot?.gpus[0]?.reason);
  const ram = useLive((s) =>
    s.snapshot ? share(s.snapshot.memoryUsed, s.snapshot.memoryTotal) : null,
  );
  const processes = useLive((s) => s.snapshot?.processCount);
  return (
    <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
      <ValueTile label="CPU-Last" value={cpu} unit="%" />
      <ValueTile label="GPU-Last" value={gpu} unit="%" reason={gpuReason} />
      <ValueTile label="RAM" value={ram} unit="%" />
      <ValueTile label="Aktive Prozesse" value={processes} />
    </div>
  );
}

// Redrawn once a tick, when the history has its new point.
const StatusChart = memo(function StatusChart({ series }: { series: readonly ChartSeries[] }) {
  const history = useLive((s) => s.history);
  return <LoadChart data={history} series={series} />;
});

/** The four live values and the load of the last minutes. */
export const SystemStatusCard = memo(function SystemStatusCard({
  className,
}: {
  className: string;
}) {
  const reading = useLive((s) => s.snapshot === null);
  const series = useLive((s) => loadSeries(s.snapshot));
  return (
    <Card
      className={className}
      title="Systemstatus"
      icon="dashboard"
      action={<ChartLegend series={series} />}
    >
      {reading ? (
        <ReadingValues />
      ) : (
        <div className="flex flex-col gap-4">
          <StatusTiles />
          <div data-testid="load-chart">
            <StatusChart series={series} />
          </div>
        </div>
      )}
    </Card>
  );
});
