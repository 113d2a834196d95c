import { afterEach, describe, expect, it, vi } from 'vitest'

vi.mock('@/api', () => ({ getTasks: vi.fn(), getTasksCount: vi.fn() }))
vi.mock('@/utils/storage/authStorage', () => ({ getToken: vi.fn() }))

import {
  FIRST_LIST_REQUEST, arrivedFirstList, forgetFirstList, opensOnTaskList, prefetchFirstList, takeFirstCounts, takeFirstList,
} from './firstList'

afterEach(() => forgetFirstList())

function deps(token: string | undefined) {
  const page = { data: [{ id: 1 }], recordCounts: 1, pageSize: 100, pageNum: 1 }
  return {
    getToken: vi.fn(async () => token),
    getTasks: vi.fn(async () => page),
    getTasksCount: vi.fn(async () => [{ countStatus1: 1, countStatus7: 0, countStatus8: 0, countStatus11: 0 }]),
    page,
  }
}

describe('the first list requests', () => {
  it.each([
    ['', true], ['#/', true], ['#/N0101', true], ['#/login', false], ['#/N0105', false], ['#/widget/todo', false],
  ])('the address %j opens on the task list: %s', (hash, expected) => {
    expect(opensOnTaskList(hash)).toBe(expected)
  })

  it('are sent once signed in, and each reply is handed out once to the same request', async () => {
    const d = deps('t0k')
    await prefetchFirstList(d)
    expect(d.getTasks).toHaveBeenCalledWith(FIRST_LIST_REQUEST)
    expect(takeFirstList({ status: '1', pageNum: 1, pageSize: 100, tags: '家' })).toBeUndefined()
    await expect(takeFirstList({ status: '1', pageNum: 1, pageSize: 100 })).resolves.toBe(d.page)
    expect(takeFirstList({ status: '1', pageNum: 1, pageSize: 100 })).toBeUndefined()
    await expect(takeFirstCounts()).resolves.toHaveLength(1)
    expect(takeFirstCounts()).toBeUndefined()
  })

  it('a reply that has come can be seen before it is taken, for the same request only', async () => {
    const d = deps('t0k')
    let answer: (value: typeof d.page) => void = () => {}
    d.getTasks.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
    await prefetchFirstList(d)
    expect(arrivedFirstList({ ...FIRST_LIST_REQUEST })).toBeUndefined()
    answer(d.page)
    await Promise.resolve()
    expect(arrivedFirstList({ ...FIRST_LIST_REQUEST, tags: '家' })).toBeUndefined()
    expect(arrivedFirstList({ ...FIRST_LIST_REQUEST })).toBe(d.page)
    await expect(takeFirstList({ ...FIRST_LIST_REQUEST })).resolves.toBe(d.page)
    expect(arrivedFirstList({ ...FIRST_LIST_REQUEST })).toBeUndefined()
  })

  it.each([undefined, '', 'undefined'])('are not sent without a session (token %j)', async (token) => {
    const d = deps(token)
    await prefetchFirstList(d)
    expect(d.getTasks).not.toHaveBeenCalled()
    expect(takeFirstList({ ...FIRST_LIST_REQUEST })).toBeUndefined()
  })

  it('a failed request is the list’s to report, not an unhandled rejection', async () => {
    const d = deps('t0k')
    d.getTasks.mockRejectedValueOnce(new Error('offline'))
    await prefetchFirstList(d)
    await expect(takeFirstList({ ...FIRST_LIST_REQUEST })).rejects.toThrow('offline')
  })
})
