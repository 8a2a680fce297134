// The `focus` tool: a read-only ledger of focus sessions (minutes, pomodoros, by to-do, the latest
// day with a record). It never starts or stops a timer.
import type { AgentTool } from '../agent/types';
import type { AgentPorts, FocusRange } from '../ports/types';
import { askedFlag, checkTimes, objectSchema, oneOfConst, plainDate, requireAsked, toolError, toolOk, type ToolOutcome } from './framework';

export interface FocusArgs {
  action: 'query';
  range: 'today' | 'range';
  from?: string;
  to?: string;
  asked?: boolean;
}

export const FOCUS_TOOL_DESCRIPTION =
  '查某一天或一段日子的专注(番茄钟)账:专注分钟、完成的番茄数、按待办的分布、最近有记录的一天。只读 —— 它开不了也停不了任何计时:用户要开一个番茄钟时,直说做不到,让他去侧栏「专注」。「我今天专注了多久」「这周几个番茄」「写周报上花了多少时间」这类问题用它。';

export const FOCUS_PARAMETERS = objectSchema(
  {
    action: oneOfConst(['query'], '读专注账(总数、番茄、按待办分布);只读,从不开始或停止计时'),
    range: oneOfConst(['today', 'range'], 'today 今天;range 用 from 和 to 给的一段日子,含头含尾'),
    from: plainDate('起始日,含;range 时必填'),
    to: plainDate('结束日,含;range 时必填'),
    asked: askedFlag(),
  },
  { optional: ['from', 'to', 'asked'], closed: true },
);

const dayLabel = (day: string) => {
  const [, m, d] = day.split('-').map(Number);
  return `${m}月${d}日`;
};

async function query(ports: AgentPorts, args: FocusArgs): Promise<ToolOutcome> {
  const refused = requireAsked(args);
  if (refused) return refused;
  let range: FocusRange = { kind: 'today' };
  if (args.range === 'range') {
    const from = typeof args.from === 'string' ? args.from.trim() : '';
    const to = typeof args.to === 'string' ? args.to.trim() : '';
    if (!from || !to) return toolError('range=range 必须给 from 和 to(YYYY-MM-DD,含头含尾)。用户没说清就先问他「哪一天到哪一天」。', '差了起止日期,没查成');
    const badDay = checkTimes([], [['from', from], ['to', to]]);
    if (badDay) return toolError(badDay, '日期没写清楚,没查成');
    if (from > to) return toolError(`from(${from}) 晚于 to(${to})。区间倒挂;想查单日就给同一天,或改用 range='today'。`, '起点晚于终点,没查成');
    range = { from, to };
  }
  const stats = await ports.repo.focusStats(range);
  const asked = args.asked as boolean;
  if (!stats.lastDay) {
    return toolOk('还没有专注记录 —— 这本账上第一个数字,要从专注页按一次「开始」才会有。', {
      display: { kind: 'focus', action: 'query', asked, title: '还没有专注记录', sub: '侧栏「专注」按一次开始,这儿就有账了' },
    });
  }
  const tail = ` 专注 ${stats.totalMinutes} 分钟 · ${stats.pomodoros} 个番茄`;
  const headline = 'kind' in range ? `今天专注 ${stats.totalMinutes} 分钟 · ${stats.pomodoros} 个番茄` : `${dayLabel(range.from)}–${dayLabel(range.to)}${tail}`;
  const entries = stats.byTodo.map((t) => `${t.title} ${t.minutes} 分`);
  if (stats.unlinked > 0) entries.push(`没关联待办的 ${stats.unlinked} 分`);
  const last = '最近有记录的一天:' + dayLabel(stats.lastDay);
  const lines = [headline + '。'];
  if (entries.length) lines.push('按待办分布:' + entries.join(' · ') + '。');
  lines.push(last + '。');
  return toolOk(lines.join('\n'), {
    display: { kind: 'focus', action: 'query', asked, title: headline, sub: last, chips: entries.map((text) => ({ icon: 'clock' as const, text })) },
  });
}

export function focusTool(ports: AgentPorts): AgentTool<FocusArgs> {
  return {
    name: 'focus',
    label: '专注账',
    description: FOCUS_TOOL_DESCRIPTION,
    parameters: FOCUS_PARAMETERS,
    // Catches nothing: a failing ledger read becomes the runtime's error result.
    execute: async (_id, args) => query(ports, args),
  };
}
