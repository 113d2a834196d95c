import { describe, expect, it } from 'vitest'
import dayjs from 'dayjs'
import { canPostpone, drawerTimeTag, endOfToday, listTimeTag } from './remainingTime'

const NOW = dayjs('2026-03-10 09:00:00')
const at = (offset: number, unit: dayjs.ManipulateType) => NOW.add(offset, unit).format('YYYY-MM-DD HH:mm:ss')

describe('the list remaining-time tag', () => {
  it.each([
    { due: at(30, 'hour'), text: '剩1天', type: 'success' },
    { due: at(90, 'minute'), text: '剩1小时', type: 'success' },
    { due: at(59, 'minute'), text: '剩59分钟', type: 'success' },
    { due: at(30, 'second'), text: '已过期', type: 'danger' },
    { due: at(0, 'second'), text: '已过期', type: 'danger' },
    { due: at(-30, 'second'), text: '已过期', type: 'danger' },
    { due: at(-5, 'minute'), text: '逾5分钟', type: 'danger' },
    { due: at(-3, 'hour'), text: '逾3小时', type: 'danger' },
    { due: at(-49, 'hour'), text: '逾2天', type: 'danger' },
    { due: at(400, 'day'), text: '剩400天', type: 'success' },
  ])('due $due reads $text', ({ due, text, type }) => {
    expect(listTimeTag(due, NOW)).toEqual({ text, type })
  })

  it.each([undefined, null, '', 'not a date'])('shows no tag for a due time of %s', (due) => {
    expect(listTimeTag(due, NOW)).toBeNull()
  })
})

describe('the drawer remaining-time tag', () => {
  it.each([
    { task: { endTime: at(50, 'hour') }, tag: { text: '剩2日2小时', type: 'success' } },
    { task: { endTime: at(25, 'hour') }, tag: { text: '剩1日1小时', type: 'success' } },
    { task: { endTime: at(5, 'hour') }, tag: { text: '剩5小时', type: 'warning' } },
    { task: { endTime: at(30, 'minute') }, tag: null },
    { task: { endTime: at(-2, 'hour') }, tag: null },
    // A month and more: whole months, then the days left beyond them.
    { task: { endTime: '2026-04-25 09:00:00' }, tag: { text: '剩1月15日', type: 'success' } },
    { task: { endTime: '2026-06-10 10:00:00' }, tag: { text: '剩3月0日', type: 'success' } },
    // A year and more: whole years, then the months left beyond them.
    { task: { endTime: '2027-05-20 09:00:00' }, tag: { text: '剩1年2月', type: 'success' } },
    { task: { endTime: '2029-03-11 09:00:00' }, tag: { text: '剩3年0月', type: 'success' } },
    // Without a due time the update or creation time counts, which lies in the past.
    { task: { updatedAt: at(-1, 'day'), createdAt: at(-2, 'day') }, tag: null },
    { task: { createdAt: at(3, 'hour') }, tag: { text: '剩3小时', type: 'warning' } },
    { task: {}, tag: null },
  ])('$task gives $tag', ({ task, tag }) => {
    expect(drawerTimeTag(task, NOW)).toEqual(tag)
  })
})

describe('postponing', () => {
  it.each([
    { due: '2026-03-09 23:59:59', offered: true },
    { due: '2026-02-01 08:00:00', offered: true },
    { due: '2026-03-10 00:00:00', offered: false },
    { due: '2026-03-10 08:00:00', offered: false },
    { due: '2026-03-11 08:00:00', offered: false },
    { due: '', offered: false },
  ])('a task due $due can be postponed: $offered', ({ due, offered }) => {
    expect(canPostpone(due, NOW)).toBe(offered)
  })

  it('moves the due time to the end of today', () => {
    expect(endOfToday(NOW)).toBe('2026-03-10 23:59:59')
  })
})
