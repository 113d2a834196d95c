import { describe, expect, it } from 'vitest'
import { clipboardText, findTags, splitLinks, withoutTags } from './memoText'

describe('memo tags', () => {
  it.each([
    { text: '#工作 明天开会', tags: ['#工作 '], rest: '明天开会' },
    { text: '买菜 #家', tags: [], rest: '买菜 #家' },
    { text: '#a #b c', tags: ['#a ', '#b '], rest: 'c' },
    { text: '#a\t#b\nc', tags: ['#a\t', '#b\n'], rest: 'c' },
    { text: '# 空', tags: [], rest: '# 空' },
    { text: 'a#b c', tags: ['#b '], rest: 'ac' },
    { text: '#x#y z', tags: ['#x#y '], rest: 'z' },
    { text: '#only ', tags: ['#only '], rest: '' },
    { text: '#a #b', tags: ['#a '], rest: '#b' },
    { text: '<b>#标</b> x', tags: ['#标</b> '], rest: '<b>x' },
  ])('$text has the tags $tags', ({ text, tags, rest }) => {
    expect(findTags(text)).toEqual(tags)
    expect(withoutTags(text)).toBe(rest)
  })
})

describe('memo links', () => {
  it.each([
    { text: '看 https://example.com/a?b=1 再说', pieces: ['看 ', ['https://example.com/a?b=1'], ' 再说'] },
    { text: 'http://a.cn', pieces: [['http://a.cn']] },
    { text: 'x https://a.cn\nhttps://b.cn y', pieces: ['x ', ['https://a.cn'], '\n', ['https://b.cn'], ' y'] },
    { text: 'ftp://a.cn javascript:alert(1) www.a.cn', pieces: ['ftp://a.cn javascript:alert(1) www.a.cn'] },
    { text: 'see:https://a.cn/"><img src=x>', pieces: ['see:', ['https://a.cn/"><img'], ' src=x>'] },
    { text: '', pieces: [] },
  ])('splits $text', ({ text, pieces }) => {
    const expected = pieces.map((p) => (Array.isArray(p) ? { kind: 'link', text: p[0], href: p[0] } : { kind: 'text', text: p }))
    expect(splitLinks(text)).toEqual(expected)
  })

  it.each([
    { memo: { title: '#工作 写周报', author: '' }, text: '#工作 写周报\n' },
    { memo: { title: '学而时习之', author: '孔子' }, text: '学而时习之\n孔子' },
    { memo: { title: 'x' }, text: 'x\n' },
  ])('copies $memo as $text', ({ memo, text }) => {
    expect(clipboardText(memo)).toBe(text)
  })
})
