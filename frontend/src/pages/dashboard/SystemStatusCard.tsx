import { useStore } from "../../app/storeContext";
import { share } from "../../app/share";
import { Card, ChartLegend, LoadChart } from "../../kit";
import { loadSeries } from "./dashboardRules";
import { ReadingValues } from "./ReadingValues";
import { ValueTile } from "./ValueTile";

/** The four live values and the load of the last minutes. */
export function SystemStatusCard({ className }: { className: string }) {
  const { snapshot, history } = useStore();
  const series = loadSeries(snapshot);
  const gpu = snapshot?.gpus[0];
  return (
    <Card
      className={className}
      title="Systemstatus"
      icon="dashboard"
      action={<ChartLegend series={series} />}
    >
      {snapshot ? (
        <div className="flex flex-col gap-4">
          <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
            <ValueTile label="CPU-Last" value={snapshot.cpu.usage} unit="%" />
            <ValueTile label="GPU-Last" value={gpu?.usage} unit="%" reason={gpu?.reason} />
            <ValueTile
              label="RAM"
              value={share(snapshot.memoryUsed, snapshot.memoryTotal)}
              unit="%"
            />
            <ValueTile label="Aktive Prozesse" value={snapshot.processCount} />
          </div>
          <div data-testid="load-chart">
            <LoadChart data={history} series={series} />
          </div>
        </div>
      ) : (
        <ReadingValues />
      )}
    </Card>
  );
}
