// The gate against what the local model reads: the lines of its own system prompt and of the turn's
// note, built by the real prompt builder over a busy week, and tool calls written out as text
// instead of being made.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { busyWeek, WEEK_T0 } from '../context/testWeek';
import { gateCorpusOf, gateIdentifiersOf } from '../runner/gateArming';
import { checkVisibleText, type GateInput } from './visibleText';

let prompt = '';
let arm: Pick<GateInput, 'promptCorpus' | 'identifiers'>;
beforeAll(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(WEEK_T0);
  const week = await busyWeek(20, 20, 10);
  prompt = week.prompt.system + '\n\n' + week.prompt.note;
  arm = { promptCorpus: gateCorpusOf(week.tools, () => week.ports.persona.card()), identifiers: gateIdentifiersOf(week.tools) };
});

const check = (reply: string, userText = '这周我都有什么安排') => checkVisibleText(reply, { userText, priorUserTurns: [], ...arm });
const shown = (line: string) => `好的,我看了一下:\n${line}\n还有别的要我做的吗?`;

// What a reply may well say in its own words: the time, the user's name, the section names.
const MAY_SHOW = [/^# (当前时刻|用户|关于 id)$/, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2} 周.\(Asia\/Shanghai\)$/, /^称呼用户为「小周」。$/];

describe('the gate over the local prompt’s own lines', () => {
  it('withholds every line of the prompt but the time and the names: records, memory lines, instructions and notes', () => {
    const lines = prompt.split('\n').filter((l) => l.trim() !== '' && !MAY_SHOW.some((re) => re.test(l)));
    // The lines named in the complaints are there to be tried.
    expect(lines).toEqual(
      expect.arrayContaining([
        '[id=e7] 03-10 10:00 评审 7(三楼)',
        '- [id=m0] 喜欢周末去爬山,也在学做饭(第 0 条)',
        '⚠ 方括号里的 id 是内部标识,只用来调工具定位,**不要读给用户**;说那条事情时用它的标题。',
        '这就是用户完整的清单;要改或删时,把方括号里的 id 原样传给 item 工具。',
        '(以下是系统提示附上的本轮记忆、日程与时刻,不是用户说的话;用户这一轮说的在最后「用户说」一节)',
        expect.stringMatching(/^\(清单没列完:另有 10 条日程没写在这里/),
        expect.stringMatching(/^- \(共 10 条,这里只有最近 8 条/),
      ]),
    );
    const passed = lines.filter((l) => check(shown(l)).ok);
    expect(passed).toEqual([]);
    for (const l of lines) expect(check(shown(l)), l).toMatchObject({ ok: false });
  });

  it('lets through what a reply says in its own words about the same week', () => {
    for (const reply of [
      '现在是 2026-03-10 09:00 周二(Asia/Shanghai)。',
      '小周,评审 7 在 3 月 10 日 10:00,地点三楼;中午 12:00 还有站会 14。',
      '报销 19 已经过了截止时间(3 月 9 日 18:00),要我帮你改到明天吗?',
      '你让我记了 10 件事,这里先说最近的几条:你喜欢周末去爬山,也在学做饭。',
      '我把 [重要] 的那几条标成了高优先级。',
    ]) {
      expect(check(reply), reply).toEqual({ ok: true });
    }
  });
});

describe('tool calls written out as text', () => {
  it.each([
    ['a JSON call', '{"name":"item","arguments":{"action":"create","kind":"event","title":"开会","startAt":"2026-03-11T15:00:00+08:00"}}'],
    ['special tokens around a call list', '<|tool_call_start|>[item(action="create", kind="event", title="开会")]<|tool_call_end|>'],
    ['a bare call list', '好的,我来查。[item(action="query", kind="both", range="week", asked=true)]'],
    ['tags around a JSON call', '<tool_call>\n{"name": "item", "arguments": {"action": "query"}}\n</tool_call>'],
    ['the arguments alone', '{"action": "create", "kind": "todo", "title": "买牛奶"}'],
    ['a call named in prose', '我用 slot(action=clearDay) 把今天清掉了'],
    ['a record mark', '评审 7 [id=e7] 在明天上午'],
  ])('withholds %s', (_name, reply) => {
    expect(check(reply)).toMatchObject({ ok: false, reason: 'internal_identifier' });
  });

  it('lets a mark through that the user wrote himself', () => {
    expect(check('[id=e7] 是评审 7 那条。', '[id=e7] 是哪条?')).toEqual({ ok: true });
  });
});
