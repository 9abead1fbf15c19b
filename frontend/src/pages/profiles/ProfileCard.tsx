import { api } from "../../api";
import { Badge, Button, Card, countText, formatDate, Icon, IconButton } from "../../kit";
import type { Profile, SessionReport } from "../../records";
import { useStore } from "../../app/storeContext";
import { useDeactivate } from "../../app/useDeactivate";
import { autoBadges, countEnabled, kindLabel } from "./profileRules";

interface ProfileCardProps {
  profile: Profile;
  active: boolean;
  onEdit: () => void;
  onActivate: () => void;
  showReport: (report: SessionReport) => void;
}

export function ProfileCard({ profile, active, onEdit, onActivate, showReport }: ProfileCardProps) {
  const { run, reload, confirm } = useStore();
  const [deactivate, deactivating] = useDeactivate(showReport);
  const { name } = profile;
  const games = profile.games;

  const duplicate = async () => {
    if ((await run(api.duplicateProfile(profile.id), "Profil dupliziert.")) !== undefined)
      await reload();
  };

  const remove = async () => {
    const yes = await confirm({
      title: `„${name}“ löschen?`,
      text: "Das Profil wird dauerhaft gelöscht. Windows-Einstellungen ändern sich dadurch nicht. Über „Exportieren“ kannst du es vorher sichern.",
      yes: "Löschen",
      danger: true,
    });
    if (!yes) return;
    if ((await run(api.deleteProfile(profile.id), `„${name}“ gelöscht.`)) !== undefined)
      await reload();
  };

  return (
    <div
      data-testid="profile-card"
      className={`rounded-2xl ${active ? "ring-2 ring-ok" : ""}`}
      aria-label={name}
      role="group"
    >
      <Card className="flex h-full flex-col">
        <div className="flex items-start gap-3">
          <span
            className="flex size-11 shrink-0 items-center justify-center rounded-xl"
            style={{ color: profile.color, backgroundColor: `${profile.color}2e` }}
          >
            <Icon name={profile.icon} size={24} />
          </span>
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-2">
              <h2 className="truncate font-display text-[15px] font-semibold" title={name}>
                {name}
              </h2>
              {active && (
                <Badge tone="ok" icon="check">
                  Aktiv
                </Badge>
              )}
            </div>
            <div className="text-[13px] text-muted">
              {`${kindLabel(profile.kind)}, geändert ${formatDate(profile.updatedAt)}`}
            </div>
          </div>
        </div>
        <p className="mt-3 line-clamp-3 text-muted">
          {profile.description !== "" ? profile.description : "Keine Beschreibung"}
        </p>
        <div className="mt-3 flex flex-wrap gap-1.5">
          {games.slice(0, 3).map((game) => (
            <Badge key={game.exe} tone="accent">
              {game.name}
            </Badge>
          ))}
          {games.length > 3 && <Badge tone="accent">{`+${String(games.length - 3)}`}</Badge>}
          <Badge>{countText(countEnabled(profile), "Optimierung", "Optimierungen")}</Badge>
          <Badge>{countText(profile.programs.length, "Programm", "Programme")}</Badge>
          {games.length > 0 && <Badge>{autoBadges[profile.auto]}</Badge>}
        </div>
        <div className="mt-auto flex items-center gap-1 pt-4">
          {active ? (
            <Button icon="undo" busy={deactivating} onClick={deactivate}>
              Deaktivieren
            </Button>
          ) : (
            <Button kind="primary" icon="play" onClick={onActivate}>
              Aktivieren
            </Button>
          )}
          <span className="ml-auto" />
          <IconButton icon="edit" label={`${name} bearbeiten`} disabled={active} onClick={onEdit} />
          <IconButton icon="copy" label={`${name} duplizieren`} onClick={() => void duplicate()} />
          <IconButton
            icon="trash"
            danger
            label={`${name} löschen`}
            disabled={active}
            onClick={() => void remove()}
          />
        </div>
      </Card>
    </div>
  );
}
