export type SelectOption<T extends string | number> = readonly [value: T, label: string];

interface SelectProps<T extends string | number> {
  value: T;
  options: readonly SelectOption<T>[];
  onChange: (value: T) => void;
  label?: string;
  disabled?: boolean;
}

/** A drop-down whose values keep their type: the option is found again by its text form. */
export function Select<T extends string | number>({
  value,
  options,
  onChange,
  label,
  disabled = false,
}: SelectProps<T>) {
  return (
    <select
      className="pr-8"
      value={String(value)}
      aria-label={label}
      disabled={disabled}
      onChange={(event) => {
        const chosen = options.find(([v]) => String(v) === event.target.value);
        if (chosen) onChange(chosen[0]);
      }}
    >
      {options.map(([v, text]) => (
        <option key={String(v)} value={String(v)}>
          {text}
        </option>
      ))}
    </select>
  );
}
