import { Badge, Card, SettingRow } from "../../kit";
import { SettingNumberRow, SettingSwitchRow } from "./SettingRows";

const alwaysOn = (
  <Badge tone="ok" icon="shieldlock">
    Immer an
  </Badge>
);

export function OptimizeSettings() {
  return (
    <Card title="Optimierungen" icon="optimize">
      <SettingRow
        title="Vor jeder Änderung sichern"
        text="Pelvaro speichert den Originalwert, bevor es etwas ändert, und prüft das Ergebnis danach. Das lässt sich nicht abschalten."
      >
        {alwaysOn}
      </SettingRow>
      <SettingRow
        title="Zustimmung"
        text="Einzelne Maßnahmen und Profile fragen immer nach. Ausnahme sind Profile, denen du die automatische Aktivierung ausdrücklich erlaubt hast."
      >
        {alwaysOn}
      </SettingRow>
      <SettingNumberRow
        k="closeTimeoutSeconds"
        title="Wartezeit beim Schließen"
        text="So lange hat ein Programm Zeit, sich selbst zu beenden. Solange ein Fenster offen ist, wird nichts erzwungen."
        unit="s"
        min={2}
        max={60}
      />
    </Card>
  );
}

export function BenchSettings() {
  return (
    <Card title="Benchmarks" icon="bench">
      <SettingNumberRow k="benchmarkSeconds" title="Standarddauer" unit="s" min={10} max={3600} />
      <SettingNumberRow
        k="benchmarkDelaySeconds"
        title="Startverzögerung"
        text="Zeit, um ins Spiel zurückzuwechseln."
        unit="s"
        min={0}
        max={600}
      />
    </Card>
  );
}

export function NotifySettings() {
  return (
    <Card title="Benachrichtigungen" icon="bell">
      <SettingSwitchRow
        k="notifyGame"
        title="Spiel erkannt"
        text="Meldung, wenn ein Profil automatisch aktiviert wurde oder aktiv bleibt."
      />
      <SettingSwitchRow
        k="notifyRestore"
        title="Profil zurückgesetzt"
        text="Kurze Meldung nach Spielende. Offene Punkte werden immer gemeldet."
      />
      <SettingSwitchRow k="notifyUpdate" title="Neue Version verfügbar" />
      <SettingSwitchRow k="notifyErrors" title="Fehler bei der Automatik" />
    </Card>
  );
}
