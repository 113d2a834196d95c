// Reading a memo's text: its tags ("#", a word and the blank after it) and
// its web addresses. Everything here yields plain text pieces; the page
// renders them as text, never as markup.

const BLANK = ' \\t\\r\\n'

/** "#", the fewest non-blank characters, and the first blank after them. */
export const TAG_PATTERN = new RegExp(`#[^${BLANK}]+[${BLANK}]`, 'g')

/** "http://" or "https://" and everything up to the next blank. */
export const LINK_PATTERN = /https?:\/\/[^\s]+/g

/** The tags of a text in order of appearance, each with its blank. A "#" run at the very end is not a tag. */
export function findTags(text: string): string[] {
  return text.match(TAG_PATTERN) ?? []
}

/** The text without its tags, trimmed. */
export function withoutTags(text: string): string {
  return text.replace(TAG_PATTERN, '').trim()
}

export type TextPiece = { kind: 'text'; text: string } | { kind: 'link'; text: string; href: string }

/** Splits text into plain runs and web addresses; the address of a link is exactly the matched run. */
export function splitLinks(text: string): TextPiece[] {
  const pieces: TextPiece[] = []
  let last = 0
  for (const match of text.matchAll(LINK_PATTERN)) {
    const at = match.index ?? 0
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) })
    pieces.push({ kind: 'link', text: match[0], href: match[0] })
    last = at + match[0].length
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) })
  return pieces
}

/** What a click on a memo puts on the clipboard: the text, a line break, and the author when there is one. */
export function clipboardText(memo: { title?: unknown; author?: unknown }): string {
  const title = typeof memo.title === 'string' ? memo.title : ''
  const author = typeof memo.author === 'string' ? memo.author : ''
  return `${title}\n${author}`
}
