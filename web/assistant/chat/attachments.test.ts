import { describe, expect, it } from 'vitest';
import { chatOwnerIds, cutNote, historyText, modelText, NOTE_NO_ROOM, NOTE_NOT_TEXT, NOTE_UNREADABLE, readAttachments, textOfBytes, type ModelFile } from './attachments';
import type { ChatAttachment, ChatSession } from './types';

const file = (name: string, mime: string, bytes = 2048, id = 'a' + name.replace(/\W/g, '')): ChatAttachment => ({ id, name, mime, bytes });
const txt = (name: string, text: string | null, mime = 'text/plain'): ModelFile => ({ attachment: file(name, mime), text });
const utf8 = (s: string) => new TextEncoder().encode(s);

describe('what the model reads of a message with files', () => {
  it.each([
    ['no files: the text alone', '看看', [] as ModelFile[], '看看'],
    ['a text file goes in whole, between its head and its end', '帮我总结', [txt('会议纪要.txt', '周五前交预算')], '帮我总结\n\n[附件「会议纪要.txt」· 文本 · 2 KB]\n周五前交预算\n[附件「会议纪要.txt」完]'],
    ['an image is named, with why the model does not see it', '这是什么', [{ attachment: file('photo.png', 'image/png', 1572864), text: null }], `这是什么\n\n[附件「photo.png」· 图片 · 1.5 MB —— ${NOTE_NOT_TEXT}]`],
    ['a text-kind file whose bytes are not text says it could not be read', '', [txt('notes.docx', null, '')], `[附件「notes.docx」· 文本 · 2 KB —— ${NOTE_UNREADABLE}]`],
    ['a code file by its extension counts as text', '', [txt('plan.json', '{"a":1}', '')], '[附件「plan.json」· 代码 · 2 KB]\n{"a":1}\n[附件「plan.json」完]'],
  ])('%s', (_name, text, files, expected) => {
    expect(modelText(text, files)).toBe(expected);
  });

  it('cuts a text file to the room left, says how much was left out, and never goes over the budget', () => {
    const long = '字'.repeat(10_000);
    const out = modelText('总结一下', [txt('long.txt', long)], 2000);
    expect([...out].length).toBeLessThanOrEqual(2000);
    const body = /\]\n(字+)…/.exec(out)![1];
    expect(out).toContain(cutNote(10_000 - body.length));
    expect(out.endsWith('[附件「long.txt」完]')).toBe(true);
  });

  it('a second file without room is only named; a third that is not text is still named', () => {
    const out = modelText('看', [txt('a.txt', 'x'.repeat(3000)), txt('b.txt', '第二份'), { attachment: file('c.png', 'image/png'), text: null }], 1500);
    expect(out).toContain(`[附件「b.txt」· 文本 · 2 KB —— ${NOTE_NO_ROOM}]`);
    expect(out).not.toContain('第二份');
    expect(out).toContain('[附件「c.png」· 图片 · 2 KB —— ');
  });

  it.each([
    ['plain text', utf8('你好'), '你好'],
    ['a byte-order mark is dropped', new Uint8Array([0xef, 0xbb, 0xbf, ...utf8('hi')]), 'hi'],
    ['bytes that are not UTF-8', new Uint8Array([0xff, 0xfe, 0x00, 0x41]), null],
    ['text with NUL bytes (a binary file)', utf8('PK\u0000\u0003'), null],
    ['no bytes at all', null, null],
  ])('decoding %s', (_name, bytes, expected) => {
    expect(textOfBytes(bytes)).toBe(expected);
  });
});

describe('stored messages and their files', () => {
  it('earlier history names the files of a message without their content', () => {
    expect(historyText({ text: '看这个', attachments: [file('a.txt', 'text/plain')] })).toBe('看这个\n\n[附件「a.txt」· 文本 · 2 KB]');
    expect(historyText({ text: '', attachments: [file('p.png', 'image/png')] })).toBe('[附件「p.png」· 图片 · 2 KB]');
    expect(historyText({ text: '只有字' })).toBe('只有字');
  });

  it('reads back only entries with a valid id and a name, filling in what is missing', () => {
    expect(
      readAttachments([
        { id: 'a1_x', name: 'a.txt', bytes: 3, mime: 'text/plain' },
        { id: '../etc', name: 'b' },
        { id: 'a2', name: 5 },
        { id: 'a3', name: 'c', bytes: 'big' },
        'junk',
      ]),
    ).toEqual([
      { id: 'a1_x', name: 'a.txt', bytes: 3, mime: 'text/plain' },
      { id: 'a3', name: 'c', bytes: 0, mime: 'application/octet-stream' },
    ]);
    expect(readAttachments([{ id: '' }])).toBeUndefined();
    expect(readAttachments('a1')).toBeUndefined();
  });

  it('the live chat owners are the messages with files in every session, archived and deleted ones too, and the draft', () => {
    const s = (id: string, extra: Partial<ChatSession>, ...ids: string[]): ChatSession => ({
      id,
      title: id,
      ...extra,
      messages: ids.map((m, i) => ({ id: m, role: 'user', text: '', ...(i === 0 ? { attachments: [file('x.txt', 'text/plain')] } : {}) })),
    });
    const owners = chatOwnerIds([s('s1', {}, '101', '102'), s('s2', { archived: true }, '201'), s('s3', { deletedAt: '2026-03-01T00:00:00Z' }, '301')]);
    expect([...owners].sort()).toEqual(['101', '201', '301', 'draft']);
  });
});
