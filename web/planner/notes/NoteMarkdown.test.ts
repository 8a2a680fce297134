import { cleanup, render } from '@testing-library/svelte';
import { writable } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { attachmentSizeText, provideNoteAttachments, type NoteAttachment } from './attachments';
import NoteMarkdown from './NoteMarkdown.svelte';

afterEach(cleanup);

const md = (text: string, className?: string) => render(NoteMarkdown, { text, className }).container.querySelector<HTMLElement>('[data-markdown]')!;

describe('NoteMarkdown', () => {
  it.each([
    ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
    ['<script>alert(1)</script>', '<script>alert(1)</script>'],
    ['**<b>粗</b>**', '<b>粗</b>'],
    ['[x](javascript:alert(1))', 'x(javascript:alert(1))'],
    ['<a href="https://x.cn">点</a>', '<a href="https://x.cn">点</a>'],
  ])('renders %s as text, never as markup', (text, shown) => {
    const root = md(text);
    expect(root.querySelector('img, script, a, b')).toBeNull();
    expect(root.textContent).toBe(shown);
  });

  it('marks every block with its kind', () => {
    const root = md(['# 一', '### 三', '> 引', '- 甲', '- 乙', '1. 一', '| a |', '```', 'c', '```', '', '段'].join('\n'), 'extra');
    expect(root.classList.contains('extra')).toBe(true);
    expect([...root.children].map((c) => c.getAttribute('data-md'))).toEqual(['h', 'h', 'quote', 'list', 'list', 'table', 'fence', 'p', 'p']);
    expect([...root.querySelectorAll('[data-md="h"]')].map((h) => h.getAttribute('data-level'))).toEqual(['1', '3']);
    expect(root.querySelectorAll('[data-md="li"]')).toHaveLength(3);
  });

  it('numbers a list from its first item and marks bullets with a dot', () => {
    const root = md('3) 三\n4. 四\n9. 九\n\n- 甲');
    const [ol, ul] = [...root.querySelectorAll<HTMLElement>('[data-md="list"]')];
    expect(ol.getAttribute('data-ordered')).toBe('1');
    expect(ol.getAttribute('start')).toBe('3');
    expect([...ol.querySelectorAll('.marker')].map((m) => m.textContent)).toEqual(['3.', '4.', '5.']);
    expect(ul.hasAttribute('data-ordered')).toBe(false);
    expect(ul.querySelector('.marker')?.textContent).toBe('·');
  });

  it('draws tables as aligned text with a caption for screen readers, and fences with theirs', () => {
    const root = md('| 名 | 数量 |\n|---|---|\n| apple | 3 |\n```\nx = 1\n```');
    const table = root.querySelector('[data-md="table"]')!;
    expect(table.querySelector('figcaption')?.textContent).toBe('表格,2 行 —— 按列对齐的纯文字');
    expect(table.querySelector('pre')?.textContent).toBe('| 名    | 数量 |\n| ----- | ---- |\n| apple | 3    |');
    const fence = root.querySelector('[data-md="fence"]')!;
    expect(fence.querySelector('figcaption')?.textContent).toBe('代码块');
    expect(fence.querySelector('pre')?.textContent).toBe('x = 1');
  });

  it('shows links with their target and never as something to follow', () => {
    const root = md('看 [文档](https://example.com/d) 和 [](https://x.cn)');
    expect(root.querySelector('a')).toBeNull();
    expect(root.textContent).toBe('看 文档(https://example.com/d) 和 https://x.cn');
  });

  it('renders inline code, bold, italic and strike as their elements', () => {
    const root = md('`c` **b** *i* ~~s~~');
    expect(['code', 'strong', 'em', 'del'].map((tag) => root.querySelector(tag)?.textContent)).toEqual(['c', 'b', 'i', 's']);
  });

  it('shows an attachment by its current name and size, and a removed one as gone', () => {
    const list = writable<NoteAttachment[]>([{ id: 'a1', name: '新名字.pdf', bytes: 2049 }]);
    const stop = provideNoteAttachments(list);
    try {
      const root = md('[附件:旧名字.pdf](attach:a1) [附件:photo (1).jpg](attach:gone1)');
      const [here, gone] = [...root.querySelectorAll<HTMLElement>('[data-md="attach"]')];
      expect(here.textContent?.replace(/\s+/g, ' ').trim()).toBe('新名字.pdf 3 KB');
      expect(here.classList.contains('gone')).toBe(false);
      expect(gone.textContent?.replace(/\s+/g, ' ').trim()).toBe('photo (1).jpg (已不在附件区)');
      expect(gone.classList.contains('gone')).toBe(true);
    } finally {
      stop();
    }
  });

  it.each([
    [0, '1 KB'],
    [1, '1 KB'],
    [1024, '1 KB'],
    [1025, '2 KB'],
    [NaN, '1 KB'],
  ])('size of %i bytes reads %s', (bytes, text) => {
    expect(attachmentSizeText(bytes)).toBe(text);
  });
});
