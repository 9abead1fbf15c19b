import { memo, useState, type ReactNode } from "react";
import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import {
  Button,
  ChartLegend,
  Dialog,
  FormField,
  Notice,
  Select,
  TimeChart,
  type ChartSeries,
} from "../../kit";
import type { Benchmark, ChartPoint, Conditions } from "../../records";
import { AnalysisResult } from "./AnalysisResult";
import {
  canSave,
  conditionLines,
  frameRows,
  frameSeries,
  loadSeries,
  profileOptions,
  ramText,
  startFields,
  statGrid,
  temperatureSeries,
  type DetailFields,
} from "./detailRules";

export interface BenchmarkDetailDialogProps {
  b: Benchmark;
  onClose: () => void;
  /** After a successful save; the page reloads its list. */
  onSaved: () => void;
}

/** A part of the dialog's body with its heading and, for a chart, the legend beside it. */
function Section({
  title,
  series,
  children,
}: {
  title: string;
  series?: readonly ChartSeries[];
  children?: ReactNode;
}) {
  return (
    <section className="flex flex-col gap-2">
      <header className="flex flex-wrap items-center gap-x-4 gap-y-1">
        <h3 className="font-display text-[15px] font-semibold">{title}</h3>
        {series !== undefined && <ChartLegend series={series} />}
      </header>
      {children}
    </section>
  );
}

function StatGrid({ b }: { b: Benchmark }) {
  return (
    <dl className="grid grid-cols-2 gap-2 sm:grid-cols-3 md:grid-cols-5">
      {statGrid(b.stats).map(([label, text]) => (
        <div key={label} className="rounded-xl border border-border px-3 py-2">
          <dt className="text-[13px] text-muted">{label}</dt>
          <dd className="font-display text-[17px] font-semibold tabular-nums">{text}</dd>
        </div>
      ))}
    </dl>
  );
}

function ConditionList({ conditions }: { conditions: Conditions | null }) {
  if (conditions === null)
    return (
      <p className="text-muted">
        Beim Import sind die Bedingungen nicht bekannt. Halte sie in den Notizen fest.
      </p>
    );
  return (
    <dl className="flex flex-col gap-1.5">
      {conditionLines(conditions).map(([label, value]) => (
        <div key={label} className="flex flex-col gap-x-3 sm:flex-row">
          <dt className="shrink-0 text-muted sm:w-48">{label}</dt>
          <dd className="selectable min-w-0 break-words">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

/**
 * The figures and charts of a run. They change only with the run and its chart points, so typing in
 * the fields below leaves them, and the analysis result, as they are.
 */
const Figures = memo(function Figures({
  b,
  points,
}: {
  b: Benchmark;
  points: ChartPoint[] | undefined;
}) {
  const samples = b.samples;
  const load = loadSeries(samples);
  const temperatures = temperatureSeries(samples);
  return (
    <>
      {b.stats.avgFps !== null && <StatGrid b={b} />}
      {points !== undefined && points.length > 0 && (
        <Section title="Frametime" series={frameSeries}>
          <TimeChart data={frameRows(points)} series={frameSeries} unit="ms" digits={2} />
        </Section>
      )}
      {samples.length > 0 && (
        <Section title="Auslastung" series={load}>
          <TimeChart data={samples} series={load} unit="%" digits={0} height={170} />
          <p className="text-[13px] text-muted">{ramText(samples)}</p>
        </Section>
      )}
      {temperatures.length > 0 && (
        <Section title="Temperatur" series={temperatures}>
          <TimeChart data={samples} series={temperatures} unit="°C" digits={0} height={170} />
        </Section>
      )}
      {points !== undefined && points.length === 0 && b.source !== "analysis" && (
        <Notice>Diese Quelle liefert nur die Gesamtwerte, keinen Verlauf.</Notice>
      )}
    </>
  );
});

const Analysis = memo(AnalysisResult);

/** One stored run: its figures, charts, test conditions and what the analysis found. */
export function BenchmarkDetailDialog(props: BenchmarkDetailDialogProps) {
  // Another run shown in the same place starts from its own stored fields.
  return <RunDetail key={props.b.id} {...props} />;
}

function RunDetail({ b, onClose, onSaved }: BenchmarkDetailDialogProps) {
  const { profiles, run, toast } = useStore();
  const [points] = usePolling(() => api.benchChart(b.id), [b.id]);
  const [fields, setFields] = useState<DetailFields>(() => startFields(b));
  const [saving, setSaving] = useState(false);

  const edit = (change: Partial<DetailFields>) => {
    setFields((now) => ({ ...now, ...change }));
  };

  const save = async () => {
    setSaving(true);
    // The name goes as typed: the program trims it and checks its length itself.
    const saved = await run(
      api.updateBenchmark(
        b.id,
        fields.name,
        fields.notes,
        fields.profile === "" ? null : fields.profile,
      ),
    );
    setSaving(false);
    if (saved === undefined) return;
    onSaved();
    onClose();
    toast("Messung gespeichert.", "ok");
  };

  return (
    <Dialog
      wide
      title={b.name}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Schließen</Button>
          <Button
            kind="primary"
            icon="check"
            busy={saving}
            disabled={!canSave(fields, b)}
            onClick={() => void save()}
          >
            Speichern
          </Button>
        </>
      }
    >
      {/* Which run is shown; the page's browser tests find the detail they expect by it. */}
      <div className="flex flex-col gap-6" data-run={b.id}>
        {b.apps.length > 0 && <Analysis b={b} />}
        <Figures b={b} points={points} />
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2">
          <FormField
            label="Name"
            control={
              <input
                type="text"
                maxLength={100}
                value={fields.name}
                onChange={(event) => {
                  edit({ name: event.target.value });
                }}
              />
            }
          />
          <FormField
            label="Profil"
            control={
              <Select
                value={fields.profile}
                options={profileOptions(profiles, b)}
                onChange={(profile) => {
                  edit({ profile });
                }}
              />
            }
          />
          <div className="sm:col-span-2">
            <FormField
              label="Notizen"
              control={
                <textarea
                  rows={3}
                  maxLength={2000}
                  value={fields.notes}
                  onChange={(event) => {
                    edit({ notes: event.target.value });
                  }}
                />
              }
            />
          </div>
        </div>
        <Section title="Testbedingungen">
          <ConditionList conditions={b.conditions} />
        </Section>
      </div>
    </Dialog>
  );
}
