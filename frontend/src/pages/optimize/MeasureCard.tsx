import type { ReactNode } from "react";
import { Badge, Button, Card, Notice, RiskBadge, Spinner, Switch } from "../../kit";
import type { MeasureStatus } from "../../records";
import type { MeasureChange } from "../../app/useMeasureToggle";
import { alreadyBeforeText, currentText, measureControls } from "./measureRules";

interface MeasureCardProps {
  measure: MeasureStatus;
  change: MeasureChange;
  /** The id being switched right now, empty when none. */
  switching: string;
  /** The open decision being answered right now, with the answer given. */
  resolving: [number, boolean] | null;
  resolve: (itemId: number, force: boolean) => void;
}

function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex gap-2">
      <dt className="w-24 shrink-0 text-muted">{label}</dt>
      <dd className="min-w-0">{children}</dd>
    </div>
  );
}

export function MeasureCard({
  measure: m,
  change,
  switching,
  resolving,
  resolve,
}: MeasureCardProps) {
  const controls = measureControls(m);
  const busy = switching === m.id;
  const open = m.open;
  return (
    <Card>
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h3 className="font-display text-[15px] font-semibold">{m.title}</h3>
          <div className="mt-1.5 flex flex-wrap gap-1.5">
            <RiskBadge risk={m.risk} />
            {m.admin && <Badge icon="admin">Braucht Adminrechte</Badge>}
            {m.reboot && <Badge tone="warn">Wirkt nach Neustart</Badge>}
            {m.changed && <Badge tone="accent">Von Pelvaro geändert</Badge>}
            {m.byProfile && <Badge tone="ok">Durch aktives Profil gesetzt</Badge>}
          </div>
        </div>
        {busy ? (
          <Spinner />
        ) : (
          <Switch
            on={m.optimized}
            label={m.title}
            disabled={controls.switchDisabled}
            onChange={(on) => {
              void change(m.id, m.title, on, m);
            }}
          />
        )}
      </div>
      <p className="mt-3">{m.description}</p>
      <p className="mt-1 text-muted">{m.effect}</p>
      <dl className="mt-3 flex flex-col gap-1 text-[13px]">
        <Fact label="Aktuell">{currentText(m)}</Fact>
        <Fact label="Empfohlen">{m.recommended}</Fact>
        <Fact label="In Profilen">{m.profiles.length > 0 ? m.profiles.join(", ") : "Keinem"}</Fact>
        {m.depends.length > 0 && <Fact label="Braucht">{m.depends.join(", ")}</Fact>}
      </dl>
      {controls.alreadyBefore && <p className="mt-3 text-[13px] text-muted">{alreadyBeforeText}</p>}
      {open !== null && (
        <div className="mt-3">
          <Notice tone="warn">
            <p className="selectable">{open[1]}</p>
            <div className="mt-2 flex flex-wrap gap-2">
              <Button
                small
                busy={resolving?.[0] === open[0] && resolving[1]}
                disabled={resolving !== null}
                onClick={() => {
                  resolve(open[0], true);
                }}
              >
                Ursprünglichen Wert setzen
              </Button>
              <Button
                small
                busy={resolving?.[0] === open[0] && !resolving[1]}
                disabled={resolving !== null}
                onClick={() => {
                  resolve(open[0], false);
                }}
              >
                Aktuellen Wert behalten
              </Button>
            </div>
          </Notice>
        </div>
      )}
      {controls.showUndo && (
        <div className="mt-3 flex">
          <Button
            small
            icon="undo"
            busy={busy}
            disabled={controls.undoDisabled}
            onClick={() => {
              void change(m.id, m.title, false, m);
            }}
          >
            Rückgängig machen
          </Button>
        </div>
      )}
    </Card>
  );
}
