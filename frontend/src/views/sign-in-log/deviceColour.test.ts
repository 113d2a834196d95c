import { describe, expect, it } from 'vitest'
import { deviceColour } from './deviceColour'

describe('device dot colour', () => {
  it.each([
    ['Lumeno桌面端', '#409eff'],
    ['Windows', '#409eff'],
    ['MacBook', '#909399'],
    ['iPhone 15', '#909399'],
    ['华为 Mate', '#67c23a'],
    ['微信小程序', '#07c160'],
    ['uTools 插件', '#e6a23c'],
    // The first family that matches wins: "win" comes before "微信".
    ['微信 Windows', '#409eff'],
    ['', '#c0c4cc'],
    [null, '#c0c4cc'],
  ])('%s is %s', (device, colour) => {
    expect(deviceColour(device)).toBe(colour)
  })
})
