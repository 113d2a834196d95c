import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { effectScope } from 'vue'
import dayjs from 'dayjs'

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/api', () => ({}))
vi.mock('@/utils/toast', () => ({ toast }))
vi.mock('@/tasks/confirm', () => ({ confirmWarning: vi.fn() }))

import { PRESETS } from './focusTimer'
import { usePomodoro, type PomodoroApi } from './usePomodoro'

const preset = (label: string) => PRESETS.find((p) => p.label === label)!
const stamp = (ms: number) => dayjs(ms).format('YYYY-MM-DD HH:mm:ss')

function fakeApi() {
  return {
    getHabits: vi.fn().mockResolvedValue({ data: [{ id: 1, name: '读书' }, { id: 2, name: '跑步' }] }),
    getTasks: vi.fn().mockResolvedValue({ data: [{ id: 1, name: '写周报' }, { id: 5, name: '修水管' }] }),
    insertHabits: vi.fn().mockResolvedValue({ id: 3 }),
    deleteHabits: vi.fn().mockResolvedValue(null),
    insertClocks: vi.fn().mockResolvedValue({ id: 1 }),
    getClocks: vi.fn().mockResolvedValue({ data: [] }),
    getClocksStatistic: vi.fn().mockResolvedValue({ total: 0, totalToday: 0, timeTotal: 0, timeToday: 0 }),
  } satisfies PomodoroApi
}

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible'
}

let api: ReturnType<typeof fakeApi>
let notify: Mock<(title: string, body: string) => unknown>
let confirm: Mock<(message: string) => Promise<boolean>>
let doc: FakeDocument
const scopes: ReturnType<typeof effectScope>[] = []

function setup() {
  const scope = effectScope()
  scopes.push(scope)
  const page = scope.run(() =>
    usePomodoro({ api, notify, confirm, document: doc as unknown as Document }),
  )!
  return { page, scope }
}

/** Lets resolved replies reach the page without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 4, 6, 9, 0, 0) })
  api = fakeApi()
  notify = vi.fn<(title: string, body: string) => unknown>()
  confirm = vi.fn<(message: string) => Promise<boolean>>().mockResolvedValue(true)
  doc = new FakeDocument()
})
afterEach(() => {
  scopes.splice(0).forEach((s) => s.stop())
  vi.useRealTimers()
  vi.clearAllMocks()
})

describe('the pomodoro page', () => {
  it('records a finished "10秒钟" session for the selected habit, notifies and refreshes the panel', async () => {
    const { page } = setup()
    await page.visit()
    expect(page.selected.value).toEqual({ kind: 'habit', id: 1, name: '读书' })
    expect(api.getTasks).toHaveBeenCalledWith({ pageSize: 200, pageNum: 1, status: '1' })
    expect(api.getHabits).toHaveBeenCalledWith({ pageSize: 1000, pageNum: 1 })
    api.getClocks.mockResolvedValue({ data: [{ id: 1, title: '读书', duration: '10秒钟', beginTime: '2026-05-06 09:00:00' }] })
    api.getClocksStatistic.mockResolvedValue({ total: 1, totalToday: 1, timeTotal: 10, timeToday: 10 })

    page.timer.choosePreset(preset('10秒钟'))
    const begin = Date.now()
    page.timer.start()
    await vi.advanceTimersByTimeAsync(10_000)
    expect(page.timer.time.value).toBe('0:00')
    expect(api.insertClocks).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1_000)

    expect(api.insertClocks).toHaveBeenCalledTimes(1)
    expect(api.insertClocks).toHaveBeenCalledWith({
      beginTime: stamp(begin),
      endTime: stamp(begin + 11_000),
      duration: '10秒钟',
      mode: 'work',
      title: '读书',
      sid: 1,
    })
    expect(notify).toHaveBeenCalledWith('计时完成', '您的定时任务已完成！共10秒钟')
    expect(page.records.value).toHaveLength(1)
    expect(page.tiles.value.map((t) => t.value)).toEqual(['1', '0.00h', '1', '0.00h'])
    expect(page.timer.state).toMatchObject({ running: false, remaining: 1500, label: '25分钟' })
    await vi.advanceTimersByTimeAsync(5_000)
    expect(api.insertClocks).toHaveBeenCalledTimes(1)
  })

  it('stores nothing for a rest and says so', async () => {
    const { page } = setup()
    page.timer.switchMode('rest')
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    await vi.advanceTimersByTimeAsync(11_000)
    expect(toast.success).toHaveBeenCalledWith('休息完成')
    expect(notify).toHaveBeenCalledWith('休息完成', '您的休息已完成！共10秒钟')
    expect(api.insertClocks).not.toHaveBeenCalled()
    expect(page.timer.state).toMatchObject({ mode: 'rest', remaining: 10 })
  })

  it('records a paused and resumed session once, from the resume', async () => {
    const { page } = setup()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    page.timer.start()
    await vi.advanceTimersByTimeAsync(4_000)
    page.timer.pause()
    await vi.advanceTimersByTimeAsync(30_000)
    const resumed = Date.now()
    page.timer.start()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(api.insertClocks).toHaveBeenCalledTimes(1)
    expect(api.insertClocks.mock.calls[0][0]).toMatchObject({ beginTime: stamp(resumed), endTime: stamp(resumed + 7_000) })
  })

  it.each([
    { name: 'a preset', stop: (p: ReturnType<typeof setup>['page']) => p.timer.choosePreset(preset('1分钟')) },
    { name: 'a custom length', stop: (p: ReturnType<typeof setup>['page']) => p.timer.saveCustom(2) },
  ])('stops a running session without recording on $name', async ({ stop }) => {
    const { page } = setup()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    await vi.advanceTimersByTimeAsync(5_000)
    stop(page)
    await vi.advanceTimersByTimeAsync(300_000)
    expect(api.insertClocks).not.toHaveBeenCalled()
    expect(notify).not.toHaveBeenCalled()
  })

  it('ends silently when the page goes away', async () => {
    const { page, scope } = setup()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    scope.stop()
    await vi.advanceTimersByTimeAsync(20_000)
    expect(api.insertClocks).not.toHaveBeenCalled()
    expect(notify).not.toHaveBeenCalled()
  })

  it('catches up with the clock when the page is shown again', async () => {
    const { page } = setup()
    page.timer.start()
    // Hidden: the clock moves on while no tick comes.
    doc.visibilityState = 'hidden'
    vi.setSystemTime(Date.now() + 600_000)
    doc.visibilityState = 'visible'
    doc.dispatchEvent(new Event('visibilitychange'))
    expect(page.timer.time.value).toBe('15:00')
    vi.setSystemTime(Date.now() + 3_600_000)
    doc.dispatchEvent(new Event('visibilitychange'))
    await settle()
    expect(api.insertClocks).toHaveBeenCalledTimes(1)
  })

  it('hidden, updates nothing each second, yet records and notifies the end on time', async () => {
    const { page } = setup()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    doc.visibilityState = 'hidden'
    doc.dispatchEvent(new Event('visibilitychange'))
    await vi.advanceTimersByTimeAsync(9_000)
    expect(page.timer.time.value).toBe('0:10')
    await vi.advanceTimersByTimeAsync(2_000)
    expect(api.insertClocks).toHaveBeenCalledTimes(1)
    expect(notify).toHaveBeenCalledTimes(1)
  })

  it('keeps the selection across visits, so a session is recorded for what it was started for', async () => {
    const { page } = setup()
    await page.visit()
    page.pick('task:5')
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    await vi.advanceTimersByTimeAsync(3_000)
    await page.visit()
    expect(page.selectedKey.value).toBe('task:5')
    await vi.advanceTimersByTimeAsync(8_000)
    expect(api.insertClocks.mock.calls[0][0]).toMatchObject({ title: '修水管', sid: 5 })
  })

  it('stores an empty title and no sid without a selection', async () => {
    api.getHabits.mockResolvedValue({ data: [] })
    api.getTasks.mockResolvedValue({ data: [] })
    const { page } = setup()
    await page.visit()
    expect(page.selected.value).toBeNull()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    await vi.advanceTimersByTimeAsync(11_000)
    const record = api.insertClocks.mock.calls[0][0]
    expect(record.title).toBe('')
    expect(record).not.toHaveProperty('sid')
  })

  it('refreshes the overview and the records on every visit, with or without a selection', async () => {
    api.getHabits.mockResolvedValue({ data: [] })
    api.getTasks.mockResolvedValue({ data: [] })
    api.getClocksStatistic.mockResolvedValue({ total: 4, totalToday: 2, timeTotal: 5400, timeToday: 1500 })
    const { page } = setup()
    await page.visit()
    await page.visit()
    expect(api.getClocks).toHaveBeenCalledTimes(2)
    expect(api.getClocks).toHaveBeenCalledWith({ pageSize: 10, pageNum: 1 })
    expect(page.tiles.value).toEqual([
      { caption: '今日番茄', value: '2', icon: 'tomato' },
      { caption: '今日专注时长', value: '0.42h', icon: 'target' },
      { caption: '总番茄', value: '4', icon: 'tomato' },
      { caption: '总专注时长', value: '1.50h', icon: 'target' },
    ])
  })

  it('keeps its lists and numbers when a request fails', async () => {
    const { page } = setup()
    api.getClocksStatistic.mockResolvedValue({ total: 3, totalToday: 1, timeTotal: 0, timeToday: 0 })
    await page.visit()
    api.getHabits.mockRejectedValue(new Error('down'))
    api.getClocksStatistic.mockRejectedValue(new Error('down'))
    await page.visit()
    expect(page.savedItems.value.map((h) => h.name)).toEqual(['读书', '跑步'])
    expect(page.tiles.value[2].value).toBe('3')
  })

  it('does not record a failed insert twice', async () => {
    api.insertClocks.mockRejectedValue(new Error('down'))
    const { page } = setup()
    page.timer.choosePreset(preset('10秒钟'))
    page.timer.start()
    await vi.advanceTimersByTimeAsync(30_000)
    expect(api.insertClocks).toHaveBeenCalledTimes(1)
    expect(api.getClocks).not.toHaveBeenCalled()
  })

  it('adds a habit once for a double submit, and never a blank one', async () => {
    const { page } = setup()
    expect(await page.addFocusItem('   ')).toBe(false)
    const [first, second] = await Promise.all([page.addFocusItem(' 冥想 '), page.addFocusItem(' 冥想 ')])
    expect([first, second]).toEqual([true, false])
    expect(api.insertHabits).toHaveBeenCalledTimes(1)
    expect(api.insertHabits).toHaveBeenCalledWith({ name: ' 冥想 ' })
    expect(toast.success).toHaveBeenCalledWith('保存成功')
    expect(api.getHabits).toHaveBeenCalledTimes(1)
  })

  it.each([
    { answer: false, deleted: 0 },
    { answer: true, deleted: 1 },
  ])('deletes a habit only when confirmed ($answer)', async ({ answer, deleted }) => {
    confirm.mockResolvedValue(answer)
    const { page } = setup()
    await page.visit()
    await page.deleteFocusItem({ kind: 'habit', id: 2, name: '跑步' })
    expect(confirm).toHaveBeenCalledWith('确认删除该条数据吗？')
    expect(api.deleteHabits).toHaveBeenCalledTimes(deleted)
    if (deleted) {
      expect(api.deleteHabits).toHaveBeenCalledWith({ id: 2 })
      expect(toast.success).toHaveBeenCalledWith('删除成功')
      expect(api.getHabits).toHaveBeenCalledTimes(2)
    }
  })

  it('offers no deletion of tasks', async () => {
    const { page } = setup()
    await page.deleteFocusItem({ kind: 'task', id: 5, name: '修水管' })
    expect(confirm).not.toHaveBeenCalled()
    expect(api.deleteHabits).not.toHaveBeenCalled()
  })
})
