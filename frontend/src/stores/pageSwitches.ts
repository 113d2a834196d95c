// The page switches: which member of the page-switch record hides which page
// of the side menu, and the switch's label in the settings. This is the one
// place that pairs a page with its switch. The route table copies each page's
// switch into its route meta, where the side menu reads it; the settings and
// the preferences store read this table, which sits below the routes so that
// neither needs the route table (and through it the pages).

export const PAGE_SWITCHES = [
  { key: 'key1', page: 'N0110', label: '四象限' },
  { key: 'key2', page: 'N0102', label: 'OKR管理' },
  { key: 'key3', page: 'N0105', label: '日历视图' },
  { key: 'key4', page: 'N0107', label: 'MEMO闪念' },
  { key: 'key5', page: 'N0108', label: '任务统计' },
] as const

export type PageSwitchKey = (typeof PAGE_SWITCHES)[number]['key']

/** The switch that hides the page with this route name; pages without one always show. */
export function switchOfPage(name: string): PageSwitchKey | undefined {
  return PAGE_SWITCHES.find((s) => s.page === name)?.key
}
