// Splitting a task name around the matches of the search text, so the
// palette can render plain text pieces and <mark> pieces; nothing here is
// ever markup.

export interface NamePiece {
  text: string
  match: boolean
}

function escapePattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

/**
 * Every case-insensitive occurrence of the trimmed query in the raw name is
 * a matching piece; the query is literal text ("." matches a dot only).
 */
export function highlightPieces(name: string, query: string): NamePiece[] {
  const text = String(name ?? '')
  const needle = String(query ?? '').trim()
  if (!needle || !text) return text ? [{ text, match: false }] : []
  const pattern = new RegExp(escapePattern(needle), 'giu')
  const pieces: NamePiece[] = []
  let last = 0
  for (const found of text.matchAll(pattern)) {
    const start = found.index ?? 0
    if (start > last) pieces.push({ text: text.slice(last, start), match: false })
    pieces.push({ text: found[0], match: true })
    last = start + found[0].length
  }
  if (last < text.length) pieces.push({ text: text.slice(last), match: false })
  return pieces
}
