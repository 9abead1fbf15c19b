import { memo, useState } from "react";
import { useStore } from "../../app/storeContext";
import { useDeactivate } from "../../app/useDeactivate";
import { Badge, Button, Card, countText, formatDateTime, Icon, Select } from "../../kit";
import type { SessionReport } from "../../records";
import { activeLook, activeSummary, chosenProfile } from "./dashboardRules";

interface ActiveProfileCardProps {
  className: string;
  activate: (profileId: string) => void;
  showReport: (report: SessionReport) => void;
  createProfile: () => void;
}

/** The active profile with its deactivation, or a way to review and activate one. */
export const ActiveProfileCard = memo(function ActiveProfileCard({
  className,
  activate,
  showReport,
  createProfile,
}: ActiveProfileCardProps) {
  const { profiles, active } = useStore();
  const [chosen, setChosen] = useState("");
  const [deactivate, deactivating] = useDeactivate(showReport);

  let body;
  if (active) {
    const profile = profiles.find((p) => p.id === active.session.profileId);
    const look = activeLook(profile);
    body = (
      <div className="flex flex-col gap-3">
        <div className="flex items-center gap-3">
          <span
            data-testid="active-profile-icon"
            data-icon={look.icon}
            className="flex size-12 shrink-0 items-center justify-center rounded-xl"
            style={{ color: look.color, backgroundColor: `${look.color}2e` }}
          >
            <Icon name={look.icon} size={26} />
          </span>
          <div className="min-w-0">
            <div className="font-display text-[17px] leading-snug font-semibold break-words">
              {active.session.profileName}
            </div>
            <div className="text-[13px] text-muted">
              {`seit ${formatDateTime(active.session.startedAt)}`}
            </div>
          </div>
        </div>
        <p className="text-muted">{activeSummary(active, profile)}</p>
        <div>
          <Button icon="undo" busy={deactivating} onClick={deactivate}>
            Deaktivieren
          </Button>
        </div>
      </div>
    );
  } else if (profiles.length > 0) {
    const id = chosenProfile(profiles, chosen);
    body = (
      <div className="flex flex-col gap-3">
        <p className="text-muted">
          Kein Profil aktiv. Windows läuft mit deinen normalen Einstellungen.
        </p>
        <Select
          label="Profil wählen"
          value={id}
          options={profiles.map((p) => [p.id, p.name] as const)}
          onChange={setChosen}
        />
        <div>
          <Button
            kind="primary"
            icon="play"
            onClick={() => {
              activate(id);
            }}
          >
            Prüfen und aktivieren
          </Button>
        </div>
      </div>
    );
  } else {
    body = (
      <div>
        <Button icon="plus" onClick={createProfile}>
          Profil anlegen
        </Button>
      </div>
    );
  }

  return (
    <Card
      className={className}
      title="Aktives Gaming-Profil"
      icon="profiles"
      action={<Badge>{countText(profiles.length, "Profil", "Profile")}</Badge>}
    >
      {body}
    </Card>
  );
});
