import { useEffect, useState } from "react";
import { api } from "../../api";
import {
  Badge,
  Button,
  Checkbox,
  countText,
  Dialog,
  errorText,
  Icon,
  Notice,
  RiskBadge,
  Spinner,
} from "../../kit";
import type { Plan, PlanItem, SessionReport } from "../../records";
import { useStore } from "../storeContext";
import { SessionReportList } from "./SessionReportList";
import { executeLabel, planStateLabels } from "./statusLabels";

export type ActivationTrigger = "manual" | "game";

interface ActivationDialogProps {
  profileId: string;
  trigger: ActivationTrigger;
  onClose: () => void;
}

type Step =
  | { kind: "reading" }
  | { kind: "failed"; error: string }
  | { kind: "plan"; plan: Plan; ticked: Set<string>; busy: boolean; error: string | null }
  | { kind: "report"; name: string; report: SessionReport };

function ChangeItem({
  item,
  ticked,
  disabled,
  onTick,
}: {
  item: PlanItem;
  ticked: boolean;
  disabled: boolean;
  onTick: (on: boolean) => void;
}) {
  return (
    <li className="py-2.5">
      <Checkbox checked={ticked} disabled={disabled} onChange={onTick}>
        <span className="inline-flex flex-wrap items-center gap-1.5">
          <span className="font-medium">{item.title}</span>
          {item.optional && <Badge>Optional</Badge>}
          {item.admin && <Badge icon="admin">Admin</Badge>}
          {item.reboot && <Badge tone="warn">Wirkt nach Neustart</Badge>}
          {item.risk !== "low" && <RiskBadge risk={item.risk} />}
        </span>
      </Checkbox>
      <div className="mt-1 ml-6 flex items-center gap-1.5 text-[13px] text-muted">
        <span>{item.current}</span>
        <Icon name="chevron" size={14} />
        <span className="text-text">{item.target}</span>
      </div>
      {item.note !== "" && <p className="ml-6 text-[13px] text-muted">{item.note}</p>}
    </li>
  );
}

/** Shows a profile's plan, applies only the ticked steps, then shows what happened. */
export function ActivationDialog({ profileId, trigger, onClose }: ActivationDialogProps) {
  const { reload } = useStore();
  const [step, setStep] = useState<Step>({ kind: "reading" });

  useEffect(() => {
    let gone = false;
    api.plan(profileId).then(
      (plan) => {
        if (gone) return;
        const ticked = new Set(plan.items.filter((item) => item.selected).map((item) => item.key));
        setStep({ kind: "plan", plan, ticked, busy: false, error: null });
      },
      (error: unknown) => {
        if (!gone) setStep({ kind: "failed", error: errorText(error) });
      },
    );
    return () => {
      gone = true;
    };
  }, [profileId]);

  const busy = step.kind === "plan" && step.busy;
  const close = () => {
    if (!busy) onClose();
  };

  if (step.kind === "reading" || step.kind === "failed") {
    return (
      <Dialog title="Profil prüfen" onClose={close}>
        {step.kind === "reading" ? (
          <p className="flex items-center gap-2 text-muted">
            <Spinner />
            Aktueller Zustand wird gelesen …
          </p>
        ) : (
          <Notice tone="bad">
            <span className="selectable">{step.error}</span>
          </Notice>
        )}
      </Dialog>
    );
  }

  if (step.kind === "report") {
    return (
      <Dialog
        wide
        title={`„${step.name}“ ist aktiv`}
        onClose={close}
        footer={
          <Button kind="primary" onClick={onClose}>
            Fertig
          </Button>
        }
      >
        <SessionReportList
          report={step.report}
          onReport={(report) => {
            setStep({ ...step, report });
          }}
        />
      </Dialog>
    );
  }

  const { plan, ticked, error } = step;
  const changes = plan.items.filter((item) => item.state === "change");
  const unchanged = plan.items.filter((item) => item.state !== "change");
  const count = changes.filter((item) => ticked.has(item.key)).length;
  const needsAdmin = changes.some((item) => item.admin && ticked.has(item.key));

  const tick = (key: string, on: boolean) => {
    const next = new Set(ticked);
    if (on) next.add(key);
    else next.delete(key);
    setStep({ ...step, ticked: next });
  };

  const execute = async () => {
    setStep({ ...step, busy: true, error: null });
    // Only the ticked steps the user saw go, in the plan's order; the fingerprint binds them to
    // this plan.
    const selected = changes.filter((item) => ticked.has(item.key)).map((item) => item.key);
    try {
      const report = await api.activate(profileId, plan.fingerprint, selected, trigger);
      setStep({ kind: "report", name: plan.profileName, report });
    } catch (failure) {
      setStep({ ...step, busy: false, error: errorText(failure) });
    }
    await reload();
  };

  return (
    <Dialog
      wide
      title={`„${plan.profileName}“ aktivieren`}
      onClose={close}
      footer={
        <>
          <Button disabled={busy} onClick={onClose}>
            Abbrechen
          </Button>
          <Button
            kind="primary"
            icon="play"
            busy={busy}
            disabled={count === 0}
            onClick={() => void execute()}
          >
            {executeLabel(count)}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {error !== null && (
          <Notice tone="bad">
            <span className="selectable">{error}</span>
          </Notice>
        )}
        <p className="text-muted">
          Nur die angehakten Punkte werden geändert. Pelvaro merkt sich jeden aktuellen Wert vorher
          und setzt ihn beim Deaktivieren zurück.
        </p>
        {plan.replaces !== null && (
          <Notice>{`Vorher wird „${plan.replaces}“ zurückgesetzt.`}</Notice>
        )}
        {needsAdmin && (
          <Notice tone="warn">
            Windows fragt einmal nach Adminrechten. Sie gelten nur für die mit „Admin“ markierten
            Punkte.
          </Notice>
        )}
        {changes.length === 0 && (
          <Notice tone="ok">
            Es gibt nichts zu ändern. Alle Ziele dieses Profils sind schon erreicht oder auf diesem
            PC nicht verfügbar.
          </Notice>
        )}
        {changes.length > 0 && (
          <ul className="flex flex-col divide-y divide-border">
            {changes.map((item) => (
              <ChangeItem
                key={item.key}
                item={item}
                ticked={ticked.has(item.key)}
                disabled={busy}
                onTick={(on) => {
                  tick(item.key, on);
                }}
              />
            ))}
          </ul>
        )}
        {unchanged.length > 0 && (
          <details className="rounded-xl border border-border px-3.5 py-2.5">
            <summary className="cursor-pointer text-muted">{`${countText(unchanged.length, "Punkt", "Punkte")} ohne Änderung`}</summary>
            <ul className="mt-2 flex flex-col gap-2">
              {unchanged.map((item) => {
                const [label, tone] = planStateLabels[item.state as keyof typeof planStateLabels];
                return (
                  <li key={item.key} className="flex flex-col">
                    <span className="flex items-center gap-2">
                      <span>{item.title}</span>
                      <Badge tone={tone}>{label}</Badge>
                    </span>
                    {item.note !== "" && (
                      <span className="text-[13px] text-muted">{item.note}</span>
                    )}
                  </li>
                );
              })}
            </ul>
          </details>
        )}
      </div>
    </Dialog>
  );
}
