// Everything a view builds with: components, charts, icons, themes and German formatting.

export { Badge, RiskBadge, riskBadges, type Risk, type Tone } from "./Badge";
export { Button, IconButton, type ButtonKind } from "./Button";
export { Card } from "./Card";
export { ChartLegend } from "./ChartLegend";
export { ChartTooltip, type ChartTooltipProps } from "./ChartTooltip";
export type { ChartSeries } from "./chartStyle";
export { Checkbox } from "./Checkbox";
export { Dialog } from "./Dialog";
export { belowDialogs } from "./dialogStack";
export { EmptyState } from "./EmptyState";
export { FormField } from "./FormField";
export { FpsBarChart } from "./FpsBarChart";
export { Icon } from "./Icon";
export { iconNames, isIconName, type IconName } from "./icons";
export { LiveLine } from "./LiveLine";
export { LiveText } from "./LiveText";
export { LoadChart } from "./LoadChart";
export { Logo } from "./Logo";
export { Meter, meterPercent } from "./Meter";
export { Notice, type NoticeTone } from "./Notice";
export { NumberInput } from "./NumberInput";
export { committedNumber } from "./numberText";
export { Page } from "./Page";
export { Select, type SelectOption } from "./Select";
export { SettingRow } from "./SettingRow";
export { Spinner } from "./Spinner";
export { Switch } from "./Switch";
export { Tabs } from "./Tabs";
export { TimeChart } from "./TimeChart";
export {
  countText,
  errorText,
  formatDate,
  formatDateTime,
  formatGiB,
  formatNumber,
  formatSize,
  formatTime,
  type TimeLike,
} from "./format";
export {
  allThemeVariables,
  applyTheme,
  contrastRatio,
  defaultTheme,
  findTheme,
  isDarkColor,
  isDarkLuminance,
  isHexColor,
  onButtonColor,
  presetThemes,
  relativeLuminance,
  themeKeys,
  themeLabels,
  themeVariables,
  type Theme,
  type ThemeColors,
  type ThemeKey,
} from "./theme";
