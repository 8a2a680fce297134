import { describe, expect, it } from 'vitest';
import { parseNoteBlocks } from './blocks';
import { NOTE_FEATURES, type NoteFeatures } from './features';
import { groupListBlocks } from './listGroups';
import type { NoteBlock, NoteSpan } from './model';
import { notePreviewLine, noteToPlainText } from './plainText';
import { shortUrl } from './shortUrl';
import { parseNoteSpans } from './spans';
import { alignTableRows, textDisplayWidth } from './tableText';

const all = NOTE_FEATURES;
const without = (...off: (keyof NoteFeatures)[]): NoteFeatures => ({ ...all, ...Object.fromEntries(off.map((k) => [k, false])) });
const text = (v: string): NoteSpan => ({ t: 'text', v });

describe('parseNoteSpans', () => {
  it.each<[string, string, NoteSpan[]]>([
    ['empty text', '', [text('')]],
    ['plain text', '买牛奶', [text('买牛奶')]],
    ['code', '跑 `npm test` 再说', [text('跑 '), { t: 'code', v: 'npm test' }, text(' 再说')]],
    ['a single character is code', '`x`', [{ t: 'code', v: 'x' }]],
    ['two backticks alone are text', '``', [text('``')]],
    ['four asterisks alone are text', '****', [text('****')]],
    ['bold', '**要紧**的事', [{ t: 'bold', v: '要紧' }, text('的事')]],
    // The bold pattern excludes "*": no bold, an italic a in between.
    ['bold around an asterisk', '**a*b**', [text('*'), { t: 'italic', v: 'a' }, text('b**')]],
    ['italic', '*慢慢来*', [{ t: 'italic', v: '慢慢来' }]],
    ['strike', '~~取消了~~ 改期', [{ t: 'strike', v: '取消了' }, text(' 改期')]],
    ['no span over a line break', '**a\nb**', [text('**a\nb**')]],
    ['a link', '见 [文档](https://example.com/a)', [text('见 '), { t: 'link', v: '文档', url: 'https://example.com/a' }]],
    ['an image is a link', '![图](https://x.cn/p.png)', [{ t: 'link', v: '图', url: 'https://x.cn/p.png' }]],
    ['a link with an empty label', '[](https://x.cn)', [{ t: 'link', v: '', url: 'https://x.cn' }]],
    ['a target with one level of parentheses', '[维基](https://w.org/a_(b))', [{ t: 'link', v: '维基', url: 'https://w.org/a_(b)' }]],
    // The name "photo (1).jpg": the target is taken after "](", not at the first "(".
    ['an attachment link', '[附件:photo (1).jpg](attach:a1_x)', [{ t: 'attach', id: 'a1_x', name: 'photo (1).jpg' }]],
    ['an attachment label without the prefix', '[报告.pdf](attach:a2)', [{ t: 'attach', id: 'a2', name: '报告.pdf' }]],
    ['the first token wins, no overlap', '`**x**` **`y`**', [{ t: 'code', v: '**x**' }, text(' '), { t: 'bold', v: '`y`' }]],
    ['a link label keeps its markup as text', '[**粗**](u)', [{ t: 'link', v: '**粗**', url: 'u' }]],
    ['an unclosed link is text', '[半截](https://x', [text('[半截](https://x')]],
    ['markup in HTML stays text', '<img src=x onerror=alert(1)>', [text('<img src=x onerror=alert(1)>')]],
  ])('%s', (_name, input, spans) => {
    expect(parseNoteSpans(input, all)).toEqual(spans);
  });

  it.each<[string, NoteFeatures, string, NoteSpan[]]>([
    ['code off', without('code'), 'a `b` c', [text('a `b` c')]],
    // The bold token is found before the italic one; switched off, it stays text as a whole.
    ['bold off leaves the whole token as text', without('bold'), '**x**', [text('**x**')]],
    ['italic off', without('italic'), '*x*', [text('*x*')]],
    ['strike off', without('strike'), '~~x~~', [text('~~x~~')]],
    ['link off', without('link'), '[a](b) `c`', [text('[a](b) '), { t: 'code', v: 'c' }]],
    ['link off hides attachments too', without('link'), '[f](attach:a1)', [text('[f](attach:a1)')]],
    ['attach off keeps attachment links as text', without('attach'), '[f](attach:a1) [g](h)', [text('[f](attach:a1) '), { t: 'link', v: 'g', url: 'h' }]],
  ])('%s', (_name, features, input, spans) => {
    expect(parseNoteSpans(input, features)).toEqual(spans);
  });
});

describe('parseNoteBlocks', () => {
  const p = (v: string): NoteBlock => ({ b: 'p', spans: [text(v)] });
  it.each<[string, string, NoteBlock[]]>([
    ['one paragraph per line, empty lines too', 'a\n\nb', [p('a'), p(''), p('b')]],
    ['headings of three levels', '# 一\n## 二\n### 三', [
      { b: 'h', level: 1, spans: [text('一')] },
      { b: 'h', level: 2, spans: [text('二')] },
      { b: 'h', level: 3, spans: [text('三')] },
    ]],
    ['four # make a paragraph', '#### 标题', [p('#### 标题')]],
    ['a # without a space is a paragraph', '#标签', [p('#标签')]],
    ['a quote with and without its space', '> 引文\n>紧贴', [
      { b: 'quote', spans: [text('引文')] },
      { b: 'quote', spans: [text('紧贴')] },
    ]],
    ['numbered items with "." or ")"', '1. 一\n 3) 三', [
      { b: 'li', ordered: true, marker: '1.', spans: [text('一')] },
      { b: 'li', ordered: true, marker: '3.', spans: [text('三')] },
    ]],
    ['four digits are no item', '2026. 年', [p('2026. 年')]],
    ['bullets with "-" and "*"', '- 甲\n  * 乙', [
      { b: 'li', ordered: false, marker: '', spans: [text('甲')] },
      { b: 'li', ordered: false, marker: '', spans: [text('乙')] },
    ]],
    ['a fence keeps its lines as they are', '```js\n  **x**\n# y\n```', [{ b: 'fence', text: '  **x**\n# y' }]],
    ['an empty fence', '```\n```', [{ b: 'fence', text: '' }]],
    ['an indented fence closes with anything after it', '  ```\nz\n``` 结束', [{ b: 'fence', text: 'z' }]],
    ['an unclosed fence reads as paragraphs', '前\n```\na\n**b**', [p('前'), p('```'), p('a'), { b: 'p', spans: [{ t: 'bold', v: 'b' }] }]],
    ['an unclosed fence keeps its opening line', '```python\nx', [p('```python'), p('x')]],
    ['a table with its separator', '| 名 | 数 |\n|---|:-:|\n| 苹果 | 3 |', [
      { b: 'table', rows: [['名', '数'], null, ['苹果', '3']] },
    ]],
    ['a table starting with a separator', '|---|---|\n| a | b |', [{ b: 'table', rows: [null, ['a', 'b']] }]],
    ['a pipe, a space and a pipe is a separator', '| |', [{ b: 'table', rows: [null] }]],
    ['trailing white space after the last pipe', '  | a |  ', [{ b: 'table', rows: [['a']] }]],
    ['a paragraph splits two tables', '| a |\nx\n| b |', [{ b: 'table', rows: [['a']] }, p('x'), { b: 'table', rows: [['b']] }]],
    ['a line with one pipe is text', '| a', [p('| a')]],
    ['Windows line ends', 'a\r\n- b\r\n', [p('a'), { b: 'li', ordered: false, marker: '', spans: [text('b')] }, p('')]],
  ])('%s', (_name, input, blocks) => {
    expect(parseNoteBlocks(input, all)).toEqual(blocks);
  });

  it.each<[keyof NoteFeatures, string]>([
    ['heading', '# 标题'],
    ['quote', '> 引文'],
    ['ordered', '1. 一'],
    ['bullet', '- 甲'],
    ['table', '| a |'],
    ['fence', '```'],
  ])('with %s off, %s is a paragraph', (feature, line) => {
    expect(parseNoteBlocks(line, without(feature))).toEqual([p(line)]);
  });
});

describe('list grouping', () => {
  it('gathers runs of one kind and starts a numbered list at its first number', () => {
    const groups = groupListBlocks(parseNoteBlocks('3) 三\n4. 四\n- 甲\n- 乙\n段\n1. 一', all));
    expect(groups.map((g) => (g.b === 'list' ? `${g.ordered ? 'ol' : 'ul'}@${g.start}×${g.items.length}` : g.b))).toEqual([
      'ol@3×2',
      'ul@1×2',
      'p',
      'ol@1×1',
    ]);
  });
});

describe('textDisplayWidth and alignTableRows', () => {
  it.each([
    ['', 0],
    ['abc', 3],
    ['苹果', 4],
    ['a苹b', 4],
    ['한글', 4],
    ['ＡＢ', 4], // full-width forms
    ['😀', 1], // outside the wide ranges: one code point, one column
  ])('width of %s is %i', (s, w) => {
    expect(textDisplayWidth(s)).toBe(w);
  });

  it('pads Chinese and Latin cells to one width and fills separators with dashes', () => {
    expect(alignTableRows([['名称', 'n'], null, ['apple', '苹果很好'], ['x']])).toEqual([
      '| 名称  | n        |',
      '| ----- | -------- |',
      '| apple | 苹果很好 |',
      '| x     |          |',
    ]);
  });

  it('gives empty columns a width of 1', () => {
    expect(alignTableRows([['', ''], null])).toEqual(['|   |   |', '| - | - |']);
  });
});

describe('shortUrl', () => {
  it.each([
    ['a short address loses only its scheme', 'https://example.com/a', 'example.com/a'],
    ['other schemes too', 'git+ssh://h.cn/x', 'h.cn/x'],
    ['exactly 28 characters stay', 'https://' + 'a'.repeat(28), 'a'.repeat(28)],
    ['host and last segment', 'https://docs.example.com/guide/install/linux.html', 'docs.example.com/…/linux.html'],
    [
      'a long last segment keeps 16 + … + 15 characters',
      'https://files.example.com/share/' + 'abcdefghijklmnop' + 'QRSTUVWXYZ' + '0123456789.pdf',
      'files.example.com/…/abcdefghijklmnop…Z0123456789.pdf',
    ],
    ['40 characters without "/" give the first 28', 'x'.repeat(40), 'x'.repeat(28)],
    ['a trailing slash has no last segment', 'https://example.com/a-very-long-path-name-here/', 'example.com/a-very-long-path'],
    ['counts code points', 'https://例子.中国/' + '长'.repeat(30), '例子.中国/…/' + '长'.repeat(30)],
  ])('%s', (_name, url, short) => {
    expect(shortUrl(url)).toBe(short);
  });

  it('honours other limits', () => {
    expect(shortUrl('https://h.cn/abcdefghij/klmnopqrstu', 10, 6)).toBe('h.cn/…/klm…tu');
  });
});

describe('noteToPlainText', () => {
  const note = [
    '# 周会',
    '> 别迟到',
    '1. 议程 [文档](https://docs.example.com/team/weekly/2026-agenda-final-version.html)',
    '- 带 `电脑`',
    '| 人 | 事 |',
    '|---|---|',
    '| 小王 | 汇报 |',
    '```',
    'echo 1',
    '```',
    '见 [附件:纪要 (1).docx](attach:a9)',
    '[](https://x.cn)',
  ].join('\n');
  const blocks = parseNoteBlocks(note, all);

  it('gives full links and aligned tables by default', () => {
    expect(noteToPlainText(blocks).split('\n')).toEqual([
      '周会',
      '别迟到',
      '1. 议程 文档(https://docs.example.com/team/weekly/2026-agenda-final-version.html)',
      '带 电脑',
      '| 人   | 事   |',
      '| ---- | ---- |',
      '| 小王 | 汇报 |',
      'echo 1',
      '见 [附件:纪要 (1).docx](attach:a9)',
      'https://x.cn',
    ]);
  });

  it('gives the to-do list one line with short links and inline tables', () => {
    expect(notePreviewLine(blocks)).toBe(
      '周会 别迟到 1. 议程 文档(docs.example.com/…/2026-agenda-final-version.html) 带 电脑 人 | 事 小王 | 汇报 echo 1 见 [附件:纪要 (1).docx](attach:a9) x.cn',
    );
  });

  it('leaves a link without a target as its label', () => {
    expect(noteToPlainText([{ b: 'p', spans: [{ t: 'link', v: '标签', url: '' }] }])).toBe('标签');
  });
});
