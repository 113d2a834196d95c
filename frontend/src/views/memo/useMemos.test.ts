import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { effectScope } from 'vue'

const toast = vi.hoisted(() => ({ success: vi.fn(), warning: vi.fn(), info: vi.fn(), error: vi.fn() }))
vi.mock('@/api', () => ({}))
vi.mock('@/utils/toast', () => ({ toast }))
vi.mock('@/tasks/confirm', () => ({ confirmWarning: vi.fn() }))

import { useMemos, type MemoApi } from './useMemos'

function fakeApi() {
  return {
    getSentences: vi.fn().mockResolvedValue({
      data: [
        { id: 2, title: '#读书 看完 https://a.cn/x 这本', author: '', createdAt: '2026-05-06 09:30:00' },
        { id: 1, title: '学而时习之', author: '孔子', createdAt: '2026-05-05 08:00:00' },
      ],
    }),
    insertSentences: vi.fn().mockResolvedValue({ id: 3 }),
    deleteSentences: vi.fn().mockResolvedValue(null),
  } satisfies MemoApi
}

let api: ReturnType<typeof fakeApi>
let confirm: Mock<(message: string) => Promise<boolean>>
let writeClipboard: Mock<(text: string) => Promise<void>>

function setup() {
  const scope = effectScope()
  const memo = scope.run(() => useMemos({ api, confirm, writeClipboard }))!
  return { memo, stop: () => scope.stop() }
}

function type(memo: ReturnType<typeof setup>['memo'], text: string) {
  memo.text.value = text
  memo.onInput()
}

const enter = (init: KeyboardEventInit = {}) => new KeyboardEvent('keydown', { key: 'Enter', ...init })

beforeEach(() => {
  api = fakeApi()
  confirm = vi.fn<(message: string) => Promise<boolean>>().mockResolvedValue(true)
  writeClipboard = vi.fn<(text: string) => Promise<void>>().mockResolvedValue(undefined)
})
afterEach(() => vi.clearAllMocks())

describe('the memo page', () => {
  it('loads the memos as cards: text without tags, links, tags apart, local times', async () => {
    const { memo } = setup()
    await memo.load()
    expect(api.getSentences).toHaveBeenCalledWith({})
    expect(memo.memos.value[0]).toMatchObject({
      tags: ['#读书'],
      createdAt: '2026-05-06 09:30:00',
      pieces: [
        { kind: 'text', text: '看完 ' },
        { kind: 'link', text: 'https://a.cn/x', href: 'https://a.cn/x' },
        { kind: 'text', text: ' 这本' },
      ],
    })
  })

  it('shows chips for the tags typed, and closing one leaves the text alone', () => {
    const { memo } = setup()
    type(memo, '#工作 #家 周末')
    expect(memo.chips.value).toEqual(['#工作 ', '#家 '])
    memo.closeChip(0)
    expect(memo.chips.value).toEqual(['#家 '])
    expect(memo.text.value).toBe('#工作 #家 周末')
    type(memo, '#工作 #家 周末!')
    expect(memo.chips.value).toEqual(['#工作 ', '#家 '])
    type(memo, '#工作')
    expect(memo.chips.value).toEqual([])
  })

  it('creates on Enter with the text unchanged, then empties the box and loads again', async () => {
    const { memo } = setup()
    type(memo, '  明天 8 点开会  ')
    memo.onEnter(enter())
    await vi.waitFor(() => expect(api.getSentences).toHaveBeenCalled())
    expect(api.insertSentences).toHaveBeenCalledWith({ title: '  明天 8 点开会  ' })
    expect(memo.text.value).toBe('')
    expect(toast.success).not.toHaveBeenCalled()
  })

  it.each([
    { name: 'chips are shown', text: '#工作 周报', init: {} },
    { name: 'an input method is composing', text: '周报', init: { isComposing: true } },
    { name: 'an input method reports key 229', text: '周报', init: { keyCode: 229 } },
    { name: 'Shift is held', text: '周报', init: { shiftKey: true } },
    { name: 'the box is empty', text: '', init: {} },
    { name: 'the box holds only blanks', text: ' \n ', init: {} },
  ])('creates nothing on Enter when $name', async ({ text, init }) => {
    const { memo } = setup()
    type(memo, text)
    memo.onEnter(enter(init))
    await Promise.resolve()
    expect(api.insertSentences).not.toHaveBeenCalled()
    expect(memo.text.value).toBe(text)
  })

  it('creates with "发送" while chips are shown, the tags inside the text', async () => {
    const { memo } = setup()
    type(memo, '#工作 周报')
    expect(await memo.create()).toBe(true)
    expect(api.insertSentences).toHaveBeenCalledWith({ title: '#工作 周报' })
    expect(memo.chips.value).toEqual([])
  })

  it('refuses a memo of tags only, and says so', async () => {
    const { memo } = setup()
    type(memo, '#工作 #家 ')
    expect(await memo.create()).toBe(false)
    expect(api.insertSentences).not.toHaveBeenCalled()
    expect(toast.warning).toHaveBeenCalledTimes(1)
    expect(memo.text.value).toBe('#工作 #家 ')
  })

  it('creates one memo for Enter pressed twice', async () => {
    let answer: (value: unknown) => void = () => {}
    api.insertSentences.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const { memo } = setup()
    type(memo, '一次')
    memo.onEnter(enter())
    memo.onEnter(enter())
    await memo.create()
    answer({ id: 1 })
    await vi.waitFor(() => expect(memo.text.value).toBe(''))
    expect(api.insertSentences).toHaveBeenCalledTimes(1)
  })

  it('keeps the text when the create fails', async () => {
    api.insertSentences.mockRejectedValue(new Error('down'))
    const { memo } = setup()
    type(memo, '别丢')
    expect(await memo.create()).toBe(false)
    expect(memo.text.value).toBe('别丢')
    expect(api.getSentences).not.toHaveBeenCalled()
  })

  it.each([
    { memo: { id: 1, title: '学而时习之', author: '孔子', createdAt: '' }, copied: '学而时习之\n孔子' },
    { memo: { id: 2, title: '#读书 好', author: '', createdAt: '' }, copied: '#读书 好\n' },
  ])('copies $copied', async ({ memo: record, copied }) => {
    const { memo } = setup()
    await memo.copy(record)
    expect(writeClipboard).toHaveBeenCalledWith(copied)
    expect(toast.success).toHaveBeenCalledWith('复制成功！')
  })

  it('says when the clipboard refused', async () => {
    writeClipboard.mockRejectedValue(new Error('denied'))
    const { memo } = setup()
    await memo.copy({ id: 1, title: 'x', author: '', createdAt: '' })
    expect(toast.error).toHaveBeenCalledWith('复制失败！')
  })

  it.each([
    { answer: false, deleted: 0 },
    { answer: true, deleted: 1 },
  ])('deletes only when confirmed ($answer)', async ({ answer, deleted }) => {
    confirm.mockResolvedValue(answer)
    const { memo } = setup()
    await memo.remove({ id: 7, title: 'x', author: '', createdAt: '' })
    expect(confirm).toHaveBeenCalledWith('确认删除该条数据吗？')
    expect(api.deleteSentences).toHaveBeenCalledTimes(deleted)
    expect(api.getSentences).toHaveBeenCalledTimes(deleted)
    if (deleted) expect(toast.success).toHaveBeenCalledWith('删除成功')
  })

  it('shows the latest list when loads overlap', async () => {
    let first: (value: unknown) => void = () => {}
    api.getSentences.mockReturnValueOnce(new Promise((resolve) => (first = resolve)))
    api.getSentences.mockResolvedValueOnce({ data: [{ id: 9, title: 'new', createdAt: '2026-05-06 10:00:00' }] })
    const { memo } = setup()
    const a = memo.load()
    await memo.load()
    first({ data: [{ id: 1, title: 'old', createdAt: '2026-05-01 10:00:00' }] })
    await a
    expect(memo.memos.value.map((m) => m.title)).toEqual(['new'])
  })
})
