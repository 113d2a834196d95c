import { describe, expect, it } from 'vitest'
import { joinNames, priorityStyle, splitNames, statusInfo, tagType } from './taskTables'

describe('priority table', () => {
  it.each([
    { value: '急', tag: { type: 'danger', effect: 'dark' }, background: '#ffcdd8', table: 'danger/dark', quadrant: '🔴急', color: '#f56c6c' },
    { value: '高', tag: { type: 'warning', effect: 'dark' }, background: '#ffeca8', table: 'warning/dark', quadrant: '🟡高', color: '#e6a23c' },
    { value: '中', tag: { type: 'info', effect: 'plain' }, background: '#ffddc4', table: 'primary/light', quadrant: '🔵中', color: '#409eff' },
    { value: '低', tag: { type: 'success', effect: 'plain' }, background: '', table: 'success/light', quadrant: '🟢低', color: '#67c23a' },
    { value: '', tag: null, background: '', table: 'danger/dark', quadrant: '🟢低', color: '' },
    { value: '重要且紧急', tag: { type: 'warning', effect: 'dark' }, background: '', table: 'danger/dark', quadrant: '🔴急', color: '' },
    { value: '中等', tag: { type: 'warning', effect: 'plain' }, background: '', table: 'danger/dark', quadrant: '🔴急', color: '' },
    { value: '较低', tag: { type: 'warning', effect: 'plain' }, background: '', table: 'danger/dark', quadrant: '🔴急', color: '' },
    { value: '高中', tag: { type: 'warning', effect: 'dark' }, background: '', table: 'danger/dark', quadrant: '🔴急', color: '' },
    { value: '急但低', tag: { type: 'warning', effect: 'dark' }, background: '', table: 'danger/dark', quadrant: '🔴急', color: '' },
  ])('"$value" is shown as its table says', ({ value, tag, background, table, quadrant, color }) => {
    const style = priorityStyle(value)
    expect(style.tag).toEqual(tag)
    expect(style.background).toBe(background)
    expect(`${style.table.type}/${style.table.effect}`).toBe(table)
    expect(style.quadrant).toBe(quadrant)
    expect(style.color).toBe(color)
  })

  it('treats a missing priority like an empty one', () => {
    expect(priorityStyle(undefined)).toEqual(priorityStyle(''))
    expect(priorityStyle(null)).toEqual(priorityStyle(''))
  })
})

describe('tag colour rule', () => {
  it.each([
    { name: '', type: 'danger' },
    { name: '家', type: 'danger' },
    { name: '工作', type: 'warning' },
    { name: '读书会', type: 'info' },
    { name: '四个字符', type: 'info' },
    { name: '五个字符啊', type: 'danger' },
    // Counted in UTF-16 units: one emoji is two.
    { name: '😀', type: 'warning' },
  ])('"$name" is $type', ({ name, type }) => {
    expect(tagType(name)).toBe(type)
  })
})

describe('names joined by commas', () => {
  it.each([
    { value: 'a,b', list: ['a', 'b'] },
    { value: '', list: [] },
    { value: undefined, list: [] },
    { value: ['x', 'y'], list: ['x', 'y'] },
    { value: 'a,,b,', list: ['a', 'b'] },
  ])('$value splits into $list and joins back without blanks', ({ value, list }) => {
    expect(splitNames(value)).toEqual(list)
    expect(joinNames(value)).toBe(list.join(','))
  })
})

describe('status table', () => {
  it('names each code and shows an unknown code as open', () => {
    expect([statusInfo('1').listName, statusInfo('1').name]).toEqual(['待完成', '未完成'])
    expect(statusInfo('8').name).toBe('待验证')
    expect(statusInfo('11').color).toBe('#409eff')
    expect(statusInfo('42')).toEqual(statusInfo('1'))
  })
})
