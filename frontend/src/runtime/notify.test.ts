import { afterEach, describe, expect, it, vi } from 'vitest'
import { showNotification } from './notify'

afterEach(() => {
  delete window.notificationAPI
  vi.restoreAllMocks()
})

describe('page notifications', () => {
  it('go through the bridge when the page has it', async () => {
    const show = vi.fn().mockResolvedValue(true)
    window.notificationAPI = { show }
    await showNotification('计时完成', '您的定时任务已完成！共25分钟')
    expect(show).toHaveBeenCalledWith({ title: '计时完成', body: '您的定时任务已完成！共25分钟' })
  })

  it.each([
    { name: 'there is no bridge', bridge: undefined },
    { name: 'the bridge has no show', bridge: {} },
  ])('are skipped quietly when $name', async ({ bridge }) => {
    window.notificationAPI = bridge
    await expect(showNotification('t', 'b')).resolves.toBeUndefined()
  })

  it('never reject when the host fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    window.notificationAPI = { show: vi.fn().mockRejectedValue(new Error('no daemon')) }
    await expect(showNotification('t', 'b')).resolves.toBeUndefined()
    expect(log).toHaveBeenCalledWith('[notify] 显示通知失败', expect.any(Error))
  })
})
