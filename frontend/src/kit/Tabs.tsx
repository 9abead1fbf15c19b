interface TabsProps<T extends string> {
  value: T;
  options: readonly (readonly [value: T, label: string])[];
  onChange: (value: T) => void;
}

export function Tabs<T extends string>({ value, options, onChange }: TabsProps<T>) {
  return (
    <div role="tablist" className="flex flex-wrap gap-1.5">
      {options.map(([v, label]) => {
        const chosen = v === value;
        return (
          <button
            key={v}
            type="button"
            role="tab"
            aria-selected={chosen}
            onClick={() => {
              onChange(v);
            }}
            className={`rounded-[10px] px-3.5 py-1.5 font-medium transition ${
              chosen ? "bg-button text-on-button" : "text-muted hover:bg-hover hover:text-text"
            }`}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}
