import { useState } from "react";
import { api } from "../../api";
import { Button, Card, EmptyState, Page } from "../../kit";
import type { ImportReview, Profile, SessionReport } from "../../records";
import { useStore } from "../../app/storeContext";
import { ProfileCard } from "./ProfileCard";
import { ProfileEditor } from "./ProfileEditor";
import { ProfileExportDialog } from "./ProfileExportDialog";
import { ProfileImportDialog } from "./ProfileImportDialog";
import { ResetAllDialog } from "../history/ResetAllDialog";
import { importedToast, profileTemplate } from "./profileRules";

interface ProfilesViewProps {
  activate: (profileId: string) => void;
  showReport: (report: SessionReport) => void;
}

/** The page "Profile": the cards, or the editor in their place while it is open. */
export function ProfilesView({ activate, showReport }: ProfilesViewProps) {
  const { profiles, active, run, reload, toast } = useStore();
  // The editor's starting state; the page is recreated on every route change, which drops it.
  const [editing, setEditing] = useState<Profile | null>(null);
  const [exporting, setExporting] = useState(false);
  const [review, setReview] = useState<ImportReview | null>(null);
  const [opening, setOpening] = useState(false);
  const [resetting, setResetting] = useState(false);

  if (editing !== null) {
    return (
      <ProfileEditor
        start={editing}
        onClose={() => {
          setEditing(null);
        }}
      />
    );
  }

  const openImport = async () => {
    setOpening(true);
    const read = await run(api.openImport());
    setOpening(false);
    if (read) setReview(read);
  };

  const imported = async (count: number) => {
    setReview(null);
    await reload();
    toast(importedToast(count));
  };

  const activeId = active?.session.profileId ?? null;
  const newProfile = () => {
    setEditing(profileTemplate());
  };

  return (
    <Page
      title="Profile"
      intro="Ein Profil bündelt Optimierungen und Programmregeln. Beim Deaktivieren stellt Pelvaro den Zustand davor wieder her."
      actions={
        <>
          <Button
            icon="undo"
            onClick={() => {
              setResetting(true);
            }}
          >
            Zurücksetzen
          </Button>
          <Button icon="down" busy={opening} onClick={() => void openImport()}>
            Importieren
          </Button>
          <Button
            icon="up"
            disabled={profiles.length === 0}
            onClick={() => {
              setExporting(true);
            }}
          >
            Exportieren
          </Button>
          <Button kind="primary" icon="plus" onClick={newProfile}>
            Neues Profil
          </Button>
        </>
      }
    >
      {profiles.length === 0 ? (
        <Card>
          <EmptyState
            icon="profiles"
            title="Noch keine Profile"
            text="Lege ein Profil für ein Spiel oder einen Zweck an."
            actions={
              <Button kind="primary" icon="plus" onClick={newProfile}>
                Neues Profil
              </Button>
            }
          />
        </Card>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {profiles.map((profile) => (
            <ProfileCard
              key={profile.id}
              profile={profile}
              active={profile.id === activeId}
              showReport={showReport}
              onEdit={() => {
                setEditing(profile);
              }}
              onActivate={() => {
                activate(profile.id);
              }}
            />
          ))}
        </div>
      )}
      {exporting && (
        <ProfileExportDialog
          profiles={profiles}
          onClose={() => {
            setExporting(false);
          }}
        />
      )}
      {resetting && (
        <ResetAllDialog
          onClose={() => {
            setResetting(false);
          }}
        />
      )}
      {review !== null && (
        <ProfileImportDialog
          review={review}
          onImported={(count) => void imported(count)}
          onClose={() => {
            setReview(null);
          }}
        />
      )}
    </Page>
  );
}
