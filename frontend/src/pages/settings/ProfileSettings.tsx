import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { usePolling } from "../../app/usePolling";
import { Button, Card } from "../../kit";
import { SettingSwitchRow } from "./SettingRows";

export function ProfileSettings() {
  const { profiles, run } = useStore();
  const [muted, reload] = usePolling(() => api.muted(), []);

  const unmute = async (profileId: string) => {
    if ((await run(api.unmute(profileId), "Es wird wieder gefragt.")) !== undefined) {
      await reload();
    }
  };
  const profileName = (id: string) =>
    profiles.find((p) => p.id === id)?.name ?? "ein gelöschtes Profil";

  return (
    <>
      <Card title="Automatik" icon="gamepad">
        <SettingSwitchRow
          k="gameDetection"
          title="Spielstarts erkennen"
          text="Vergleicht die laufenden Prozesse mit den Spielen deiner Profile. Ob gefragt oder direkt aktiviert wird, stellst du je Profil ein."
        />
      </Card>
      <Card title="Nicht erneut fragen" icon="bell">
        <p className="mb-3 text-muted">Für diese Spiele hast du Nachfragen abgeschaltet.</p>
        {muted === undefined || muted.length === 0 ? (
          <p>Keine.</p>
        ) : (
          <ul aria-label="Stummgeschaltete Spiele">
            {muted.map(([game, profileId]) => (
              <li
                key={`${game}\u0000${profileId}`}
                className="flex items-center gap-3 border-b border-border py-2 last:border-b-0"
              >
                <span className="min-w-0 flex-1 break-all">
                  {game} <span className="text-muted">für {profileName(profileId)}</span>
                </span>
                <Button small onClick={() => void unmute(profileId)}>
                  Wieder fragen
                </Button>
              </li>
            ))}
          </ul>
        )}
      </Card>
      <Card title="Mehrere Spiele und Profile" icon="info">
        <ol className="list-decimal space-y-1 pl-5">
          <li>Es ist immer höchstens ein Profil aktiv.</li>
          <li>
            Läuft ein Spiel des aktiven Profils, bleibt dieses aktiv, auch wenn ein weiteres Spiel
            startet.
          </li>
          <li>Passen mehrere Profile zum gestarteten Spiel, gewinnt die höhere Priorität.</li>
          <li>Beim Wechsel wird zuerst das bisherige Profil vollständig zurückgesetzt.</li>
        </ol>
      </Card>
    </>
  );
}
