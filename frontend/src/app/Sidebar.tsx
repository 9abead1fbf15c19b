import { Icon } from "../kit";
import { routes, type RouteId } from "./routes";
import { useStore } from "./storeContext";

interface SidebarProps {
  route: RouteId;
  go: (route: RouteId) => void;
}

/** The navigation, and at the bottom the active profile. */
export function Sidebar({ route, go }: SidebarProps) {
  const { active, profiles, update } = useStore();
  const session = active?.session ?? null;
  const profile = session ? profiles.find((p) => p.id === session.profileId) : undefined;
  const updateAvailable = update?.available != null;

  return (
    <nav
      aria-label="Bereiche"
      className="flex w-[68px] shrink-0 flex-col gap-1 border-r border-border bg-sidebar p-2.5 lg:w-[232px]"
    >
      {routes.map((r) => (
        <button
          key={r.id}
          type="button"
          title={r.label}
          aria-label={r.label}
          aria-current={r.id === route ? "page" : undefined}
          onClick={() => {
            go(r.id);
          }}
          className={`relative flex h-11 items-center gap-3 rounded-xl px-3 transition-colors ${
            r.id === route
              ? "bg-button text-on-button"
              : "text-muted hover:bg-hover hover:text-text"
          }`}
        >
          <Icon name={r.icon} size={20} />
          <span className="hidden truncate lg:inline">{r.label}</span>
          {r.id === "settings" && updateAvailable && (
            <span
              role="img"
              aria-label="Update verfügbar"
              title="Update verfügbar"
              className="absolute top-2 right-2 size-2 rounded-full bg-accent"
            />
          )}
        </button>
      ))}
      <button
        type="button"
        data-testid="active-profile"
        title={session ? session.profileName : "Kein Profil aktiv"}
        onClick={() => {
          go("profiles");
        }}
        className="mt-auto flex items-center gap-3 rounded-xl p-1.5 text-left hover:bg-hover"
      >
        <span
          className="flex size-10 shrink-0 items-center justify-center rounded-lg border border-border text-text"
          style={profile ? { backgroundColor: `${profile.color}33` } : undefined}
        >
          <Icon name={profile ? profile.icon : "power"} size={20} />
        </span>
        <span className="hidden min-w-0 flex-col lg:flex">
          <span className="truncate font-medium">
            {session ? session.profileName : "Kein Profil aktiv"}
          </span>
          {/* Wraps rather than cuts: "Windows im Normalzustand" is wider than the sidebar. */}
          <span className={`text-[12.5px] leading-tight ${session ? "text-ok" : "text-muted"}`}>
            {session ? "Aktiv" : "Windows im Normalzustand"}
          </span>
        </span>
      </button>
    </nav>
  );
}
