// The view column's background: the side bar's colour, faded by an alpha
// byte, in the colour appearance; a light grey otherwise.
export const PLAIN_NAV_BACKGROUND = '#f8f8f8'

export function navBackground(theme: string, bgImg: string): string {
  if (theme !== '1' || !bgImg) return PLAIN_NAV_BACKGROUND
  const colour = bgImg.trim()
  if (/^#[0-9a-f]{6}$/i.test(colour)) return `${colour}20`
  if (/^#[0-9a-f]{3}$/i.test(colour)) return `#${[...colour.slice(1)].map((c) => c + c).join('')}20`
  // A colour written another way has no alpha byte to add; it is shown as it is.
  return colour
}
