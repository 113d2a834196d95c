const PRESET_WIDTHS: Record<string, string> = { small: '420px', middle: '560px', big: '720px' }

/** An explicit width (non-empty, non-zero) wins; otherwise the preset, 560px for unknown sizes. */
export function dialogWidth(size: string, width: number | string | undefined): string {
  if (width !== undefined && width !== '' && width !== 0 && width !== '0') {
    return typeof width === 'number' ? `${width}px` : width
  }
  return PRESET_WIDTHS[size] ?? '560px'
}
