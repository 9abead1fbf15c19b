import { memo } from "react";
import { useLive } from "../../app/liveStore";
import { Card, countText, formatGiB, LiveText, Meter } from "../../kit";
import type { CpuInfo, GpuInfo } from "../../records";
import { ReadingValues } from "./ReadingValues";
import { ValueTile } from "./ValueTile";

// Parts of the snapshot that did not change keep their identity, so an unchanged column is skipped.
const CpuColumn = memo(function CpuColumn({ cpu }: { cpu: CpuInfo }) {
  return (
    <div className="flex min-w-0 flex-col gap-2.5" data-testid="cpu-column">
      <div>
        <div className="truncate font-medium" title={cpu.name}>
          {cpu.name}
        </div>
        <div className="text-[13px] text-muted">
          {`${countText(cpu.cores, "Kern", "Kerne")}, ${countText(cpu.threads, "Thread", "Threads")}`}
        </div>
      </div>
      <Meter label="CPU-Last" value={cpu.usage} />
      <div className="grid grid-cols-2 gap-3">
        <ValueTile label="Stärkster Kern" value={cpu.busiestCore} unit="%" />
        <ValueTile label="Temperatur" value={cpu.temperature} unit="°C" />
      </div>
      <p className="text-[13px] text-muted">
        {cpu.temperature === null
          ? "Windows liefert keine CPU-Temperatur. Läuft MSI Afterburner oder HWiNFO64 mit Shared Memory, erscheint sie hier."
          : `Quelle: ${cpu.temperatureSource ?? "–"}`}
      </p>
    </div>
  );
});

const GpuColumn = memo(function GpuColumn({ gpu }: { gpu: GpuInfo | undefined }) {
  if (!gpu)
    return (
      <div className="text-muted" data-testid="gpu-column">
        Keine Grafikkarte erkannt.
      </div>
    );
  const reason = gpu.reason ?? undefined;
  const memory =
    gpu.memoryUsed !== null && gpu.memoryTotal !== null
      ? `Grafikspeicher ${formatGiB(gpu.memoryUsed)} von ${formatGiB(gpu.memoryTotal)}`
      : (reason ?? "Nicht verfügbar");
  return (
    <div className="flex min-w-0 flex-col gap-2.5" data-testid="gpu-column">
      <div>
        <div className="truncate font-medium" title={gpu.name}>
          {gpu.name}
        </div>
        <div className="text-[13px] text-muted">
          {gpu.driver !== null ? `Treiber ${gpu.driver}` : "Treiberversion nicht verfügbar"}
        </div>
      </div>
      <Meter label="GPU-Last" value={gpu.usage} />
      <div className="grid grid-cols-2 gap-3">
        <ValueTile label="Takt" value={gpu.clockMhz} unit="MHz" reason={reason} />
        <ValueTile label="Temperatur" value={gpu.temperature} unit="°C" reason={reason} />
      </div>
      <p className="text-[13px] text-muted">
        <LiveText>{memory}</LiveText>
      </p>
    </div>
  );
});

function Columns() {
  const cpu = useLive((s) => s.snapshot?.cpu);
  const gpu = useLive((s) => s.snapshot?.gpus[0]);
  if (!cpu) return null;
  return (
    <div className="grid grid-cols-1 gap-5 sm:grid-cols-2">
      <CpuColumn cpu={cpu} />
      <GpuColumn gpu={gpu} />
    </div>
  );
}

/** The processor and the first graphics card side by side. */
export const CpuGpuCard = memo(function CpuGpuCard({ className }: { className: string }) {
  const reading = useLive((s) => s.snapshot === null);
  return (
    <Card className={className} title="CPU und GPU" icon="process">
      {reading ? <ReadingValues /> : <Columns />}
    </Card>
  );
});
