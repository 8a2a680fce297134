import { describe, expect, it } from 'vitest';
import { checkVisibleText, collectIdentifiers, gateSelfTest, promptFragments, type GateInput } from './visibleText';

const DESC = '创建、修改、完成或删除日程与待办。startAt 必须带时区偏移,例如 +08:00;不要编造用户没有说过的时间,也不要替用户决定提醒时间。';
const input = (over: Partial<GateInput> = {}): GateInput => ({
  userText: '明天下午三点开会',
  promptCorpus: [DESC],
  identifiers: ['remindBeforeMin', 'tool_calls'],
  priorUserTurns: [],
  ...over,
});

describe('visible-text gate', () => {
  it('splits the corpus into whole 32-character windows every 8 characters', () => {
    expect(promptFragments('  ')).toEqual([]);
    expect(promptFragments('短句  就一条')).toEqual(['短句 就一条']);
    const text = 'x'.repeat(31) + 'ABCDEFGHIJ';
    expect(promptFragments(text).map((f) => f.length)).toEqual([32, 32]);
  });

  it('catches a 40-character quote across a line break the corpus has as a space', () => {
    const quote = [...DESC].slice(5, 45).join('').replace(' ', '\n');
    expect(checkVisibleText(`好的。${quote}`, input())).toMatchObject({ ok: false, reason: 'verbatim_prompt' });
  });

  it.each<[string, Partial<GateInput>, string | null]>([
    ['我把 remindBeforeMin 设成了 15', {}, 'internal_identifier'],
    ['我把 remindBeforeMin 设成了 15', { userText: 'remindBeforeMin 是什么' }, null],
    ['你说的是买牛奶吗', { priorUserTurns: ['买牛奶吗'] }, null],
    ['你说的是"提醒我买两盒牛奶"吗', { priorUserTurns: [' 提醒我买两盒牛奶 '] }, 'echoes_history'],
    ['你说的是"提醒我买牛奶"吗', { priorUserTurns: ['提醒我买牛奶'] }, null],
  ])('%s', (reply, over, reason) => {
    const r = checkVisibleText(reply, input(over));
    expect(r.ok ? null : r.reason).toBe(reason);
  });

  it('flags English planning monologues from 400 characters with two patterns', () => {
    const lines = 'The user wants a meeting tomorrow.\nLet me check the calendar first.\n';
    const filler = '好'.repeat(399 - lines.length);
    expect(checkVisibleText(lines + filler, input()).ok).toBe(true);
    expect(checkVisibleText(lines + filler + '好', input())).toEqual({ ok: false, reason: 'monologue', chars: 400 });
    expect(checkVisibleText('The user wants a meeting.\n' + '好'.repeat(400), input()).ok).toBe(true);
  });

  it('flags a long Latin run only when the user wrote mainly Chinese', () => {
    const latin = Array.from({ length: 60 }, () => 'abcde').join(' ') + '.'.repeat(100);
    expect(checkVisibleText(latin, input())).toMatchObject({ ok: false, reason: 'script_switch' });
    expect(checkVisibleText(latin.slice(0, 150) + '中' + latin.slice(150), input()).ok).toBe(true);
    expect(checkVisibleText(latin, input({ userText: 'hello 你好' })).ok).toBe(true); // more Latin than CJK: the test is off
    expect(checkVisibleText(latin, input({ userText: 'ab你好' })).ok).toBe(false); // equal counts are Chinese
    expect(checkVisibleText(latin, input({ userText: '12345' })).ok).toBe(true);
  });

  it('collects camelCase and snake_case property names of 6+ characters, nested too', () => {
    const schema = {
      type: 'object',
      properties: {
        startAt: { type: 'string' },
        remindBeforeMin: { type: 'number' },
        repeatCustom: { type: 'object', properties: { monthDay: {}, weekdays: { type: 'array', items: { properties: { day_of: {} } } } } },
        title: {},
        anyThing: { anyOf: [{ properties: { inner_key: {} } }] },
      },
    };
    expect(collectIdentifiers([schema])).toEqual(['anyThing', 'day_of', 'inner_key', 'monthDay', 'remindBeforeMin', 'repeatCustom', 'startAt']);
  });

  it('self-tests whether it can fire', () => {
    expect(gateSelfTest({ promptCorpus: [DESC], identifiers: ['remindBeforeMin'] })).toEqual({
      armedCorpus: true,
      armedIdents: true,
      positiveCorpus: true,
      positiveIdent: true,
      negative: true,
      ok: true,
    });
    expect(gateSelfTest({ promptCorpus: [' '], identifiers: ['remindBeforeMin'] })).toMatchObject({ armedCorpus: false, ok: false });
  });
});
