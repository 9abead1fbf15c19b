interface SwitchProps {
  on: boolean;
  onChange: (on: boolean) => void;
  label: string;
  disabled?: boolean;
}

export function Switch({ on, onChange, label, disabled = false }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => {
        onChange(!on);
      }}
      className={`relative inline-flex h-6 w-11 shrink-0 items-center rounded-full border border-border transition-colors disabled:opacity-45 ${
        on ? "bg-button" : "bg-background"
      }`}
    >
      <span
        aria-hidden="true"
        className={`absolute top-[3px] size-4 rounded-full transition-[left] ${
          on ? "left-[23px] bg-on-button" : "left-[3px] bg-muted"
        }`}
      />
    </button>
  );
}
