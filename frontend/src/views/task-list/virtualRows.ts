// The arithmetic of the task list's virtual rows: where each row starts, and
// which rows a scrolled window shows. Rows differ in height (long titles wrap),
// so heights are measured once drawn and estimated until then.

export interface RowWindow {
  /** First row drawn. */
  start: number
  /** One past the last row drawn. */
  end: number
  /** Space kept above the first drawn row, in pixels. */
  before: number
  /** Space kept below the last drawn row, in pixels. */
  after: number
}

/** Each row's top edge, and the total height, from the rows' heights. */
export function rowOffsets(heights: readonly number[]): { offsets: number[]; total: number } {
  const offsets = new Array<number>(heights.length)
  let top = 0
  for (let i = 0; i < heights.length; i++) {
    offsets[i] = top
    top += heights[i]
  }
  return { offsets, total: top }
}

/** The first row whose bottom edge lies below `y` (binary search over the offsets). */
function rowAt(offsets: readonly number[], heights: readonly number[], y: number): number {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const mid = (low + high) >> 1
    if (offsets[mid] + heights[mid] <= y) low = mid + 1
    else high = mid
  }
  return low
}

/**
 * The rows to draw for a viewport of `height` pixels scrolled to `scrollTop`
 * (measured from the rows' own top), with `overscan` pixels drawn beyond
 * each edge so that scrolling never shows a gap before the next frame.
 */
export function rowWindow(
  heights: readonly number[],
  scrollTop: number,
  height: number,
  overscan: number,
): RowWindow {
  if (heights.length === 0) return { start: 0, end: 0, before: 0, after: 0 }
  const { offsets, total } = rowOffsets(heights)
  const top = Math.max(0, scrollTop - overscan)
  const bottom = Math.max(top, scrollTop + Math.max(height, 0) + overscan)
  const start = rowAt(offsets, heights, top)
  let end = start
  while (end < heights.length && offsets[end] < bottom) end++
  end = Math.max(end, Math.min(start + 1, heights.length))
  const lastBottom = offsets[end - 1] + heights[end - 1]
  return { start, end, before: offsets[start], after: total - lastBottom }
}
