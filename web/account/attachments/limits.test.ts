import { describe, expect, it } from 'vitest';
import { newAttachmentId, isAttachmentId } from './ids';
import { ATTACHMENT_MAX_BYTES, checkAttachmentLimits, formatBytes } from './limits';
import type { AttachmentMeta } from './model';

const MB = 1024 * 1024;
const meta = (id: string, bytes: number, owner = 't1'): AttachmentMeta => ({
  id,
  owner: { kind: 'todo', id: owner },
  name: id,
  bytes,
  mime: 'application/octet-stream',
  addedAt: '2026-03-10T01:00:00.000Z',
});

describe('formatBytes', () => {
  it.each([
    [-1, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [2048, '2 KB'],
    [1536, '2 KB'],
    [MB - 1, '1024 KB'],
    [MB, '1 MB'],
    [1572864, '1.5 MB'],
    [10 * MB, '10 MB'],
    [99.96 * MB, '100 MB'],
    [157286400, '150 MB'],
    [200 * MB, '200 MB'],
  ])('%s → %s', (n, text) => expect(formatBytes(n)).toBe(text));
});

describe('checkAttachmentLimits', () => {
  const nine = Array.from({ length: 9 }, (_, i) => meta('m' + i, 1));
  const ten = [...nine, meta('m9', 1)];
  const cases: Array<[string, { name: string; size: number }, AttachmentMeta[], AttachmentMeta[], string | null]> = [
    ['exactly 10 MB passes', { name: 'a.bin', size: ATTACHMENT_MAX_BYTES }, [], [], null],
    ['one byte over is refused', { name: 'a.bin', size: 10485761 }, [], [], '「a.bin」有 10 MB,超过单个附件 10 MB 的上限 —— 这个没加上'],
    ['a file without a name', { name: '', size: 11 * MB }, [], [], '「这个文件」有 11 MB,超过单个附件 10 MB 的上限 —— 这个没加上'],
    ['a 10th passes', { name: 'x', size: 1 }, nine, nine, null],
    ['an 11th is refused with the count', { name: '图.png', size: 1 }, ten, ten, '这条已经有 10 个附件,上限 10 个 —— 「图.png」没加上'],
    ['the single-file limit comes before the count', { name: 'x', size: 11 * MB }, ten, ten, '「x」有 11 MB,超过单个附件 10 MB 的上限 —— 这个没加上'],
    [
      'the owner total above 50 MB',
      { name: 'x', size: 3 * MB },
      [meta('a', 48 * MB)],
      [meta('a', 48 * MB)],
      '这条的附件加上「x」会有 51 MB,超过每条 50 MB 的上限 —— 这个没加上',
    ],
    ['the owner total at exactly 50 MB passes', { name: 'x', size: 2 * MB }, [meta('a', 48 * MB)], [meta('a', 48 * MB)], null],
    [
      'the overall total above 200 MB',
      { name: 'x', size: 5 * MB },
      [],
      [meta('a', 50 * MB, 'o1'), meta('b', 50 * MB, 'o2'), meta('c', 50 * MB, 'o3'), meta('d', 48 * MB, 'o4')],
      '本机所有附件加上「x」会有 203 MB,超过 200 MB 的上限 —— 这个没加上;删几个旧的再试',
    ],
  ];
  it.each(cases)('%s', (_, file, owner, all, reason) => {
    const got = checkAttachmentLimits(file, owner, all);
    expect(got).toEqual(reason === null ? { ok: true } : { ok: false, reason });
  });
});

describe('ids', () => {
  it.each([
    ['a', true],
    ['x'.repeat(64), true],
    ['aZ09_-', true],
    ['x'.repeat(65), false],
    ['a.b', false],
    ['', false],
    ['a/b', false],
    [5, false],
  ])('%s valid: %s', (id, ok) => expect(isAttachmentId(id)).toBe(ok));

  it('new ids are "a", the time in base 36, "_" and 12 hex characters, and pass the rule', () => {
    const id = newAttachmentId(1773104400000);
    expect(id).toMatch(new RegExp('^a' + (1773104400000).toString(36) + '_[0-9a-f]{12}$'));
    expect(isAttachmentId(id)).toBe(true);
    expect(newAttachmentId()).not.toBe(newAttachmentId());
  });
});
