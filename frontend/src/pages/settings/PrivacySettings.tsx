import { api } from "../../api";
import { useStore } from "../../app/storeContext";
import { Button, Card, SettingRow } from "../../kit";

export function PrivacySettings() {
  const { info, run } = useStore();
  return (
    <Card title="Datenschutz" icon="shieldlock">
      <ul className="mb-4 list-disc space-y-1 pl-5">
        <li>Alle Daten liegen nur auf diesem PC. Es gibt keine Telemetrie und kein Konto.</li>
        <li>
          Netzwerkzugriffe gibt es nur zum eingestellten Update-Server und, wenn du ein
          Analyseprogramm installierst, zu dessen Hersteller.
        </li>
        <li>
          Dem Update-Server werden keine Angaben über dich oder deinen PC geschickt. Wie jeder
          Webserver sieht er deine IP-Adresse.
        </li>
        <li>
          Exportierte Profile enthalten weder Benutzerpfade noch Zugangsdaten. Ein vollständiges
          Backup enthält dagegen auch Programmpfade und das Protokoll.
        </li>
      </ul>
      <SettingRow
        title="Speicherort"
        text={<span className="break-all select-text">{info.dataDir}</span>}
      >
        <Button small icon="folder" onClick={() => void run(api.openDataDir())}>
          Ordner öffnen
        </Button>
      </SettingRow>
      <SettingRow title="Open-Source-Lizenzen" text="Lizenztexte aller enthaltenen Bestandteile.">
        <Button small icon="external" onClick={() => void run(api.openLicenses())}>
          Anzeigen
        </Button>
      </SettingRow>
    </Card>
  );
}
