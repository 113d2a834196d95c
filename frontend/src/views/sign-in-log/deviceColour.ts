// The dot before a sign-in record's device: the first matching family wins.
const FAMILIES: [string[], string][] = [
  [['win', '桌面端', 'pc', '电脑'], '#409eff'],
  [['mac', 'ios', 'iphone', 'ipad'], '#909399'],
  [['android', '小米', '华为', 'oppo', 'vivo', '安卓'], '#67c23a'],
  [['小程序', '微信'], '#07c160'],
  [['utools', '插件'], '#e6a23c'],
]

export function deviceColour(device: unknown): string {
  const text = String(device ?? '').toLowerCase()
  for (const [words, colour] of FAMILIES) if (words.some((w) => text.includes(w))) return colour
  return '#c0c4cc'
}
