// The reply text's marks: bullets, code and bold, and what stays plain text.
import { describe, expect, it } from 'vitest';
import { inlineParts, replyLines } from './replyText';

describe('reply text', () => {
  it.each<[string, [string, string][]]>([
    ['用 `item` 查', [['text', '用 '], ['code', 'item'], ['text', ' 查']]],
    ['**明天** 下午', [['bold', '明天'], ['text', ' 下午']]],
    // Empty pairs are no marks.
    ['`` 和 ****', [['text', '`` 和 ****']]],
    ['<b>不是</b> HTML', [['text', '<b>不是</b> HTML']]],
    ['`a` **b** `c`', [['code', 'a'], ['text', ' '], ['bold', 'b'], ['text', ' '], ['code', 'c']]],
  ])('%s', (line, parts) => {
    expect(inlineParts(line).map((p) => [p.kind, p.text])).toEqual(parts);
  });

  it('reads "-" and "*" lines with spaces as bullets and keeps the other lines and their breaks', () => {
    const lines = replyLines('今天:\n - 开会\n* **交周报**\n-不是\n\n完');
    expect(lines.map((l) => l.bullet)).toEqual([false, true, true, false, false, false]);
    expect(lines[2].parts).toEqual([{ kind: 'bold', text: '交周报' }]);
    expect(lines[3].parts).toEqual([{ kind: 'text', text: '-不是' }]);
    expect(lines[4].parts).toEqual([]);
  });
});

describe('ReplyText', () => {
  it('draws code and bold as elements and everything else as text, never as markup', async () => {
    const { render, cleanup } = await import('@testing-library/svelte');
    const { default: ReplyText } = await import('./ReplyText.svelte');
    const view = render(ReplyText, { text: '- 用 `item` 查\n<img src=x onerror=alert(1)> **好**' });
    const root = view.getByTestId('reply-text');
    expect(root.querySelector('code')!.textContent).toBe('item');
    expect(root.querySelector('strong')!.textContent).toBe('好');
    expect(root.querySelector('img')).toBeNull();
    expect(root.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(root.querySelectorAll('.line.bullet')).toHaveLength(1);
    cleanup();
  });
});
