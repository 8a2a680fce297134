import { it } from 'vitest';
import * as chrono from 'chrono-node';
import { parseQuickAdd, parseClock, parseDay, parseRepeat, unheldRepeat, namesUnknownDay } from './quickAdd';
const phrases = [
  '明天下午3点到5点开会', '记得周五前交报告', '每天8点记得吃药', '今晚8点吃饭', '3点开会', '明早7点跑步',
  '下周三上午10点面试', '12月25日聚餐', '5号交房租', '大后天去医院', '晚上11点到1点值班', '每周一9点例会',
  '后天中午12点半和小王吃饭', '下下周一 9:30 评审', '周六晚上七点看电影', '记得买牛奶', '提醒我一下明天9点半开会',
  '十二月二十五号下午两点半拜访客户', '今天下午四点一刻打电话给妈妈', '明天上午九点到十一点培训',
];
function time(f: () => void, n: number) { const t = performance.now(); for (let i = 0; i < n; i++) f(); return (performance.now() - t) / n; }
it('t', () => {
  const fns: Record<string, () => void> = {
    quick: () => { for (const p of phrases) parseQuickAdd(p); },
    chrono: () => { const r = new Date(); for (const p of phrases) chrono.zh.parse(p, r); },
    repeat: () => { for (const p of phrases) parseRepeat(p); },
    unheld: () => { for (const p of phrases) unheldRepeat(p); },
    day: () => { for (const p of phrases) parseDay(p); },
    clock: () => { for (const p of phrases) parseClock(p); },
    unknown: () => { for (const p of phrases) namesUnknownDay(p, { spans: [] }); },
    perPhrase: () => {},
  };
  for (const f of Object.values(fns)) time(f, 300);
  const res: Record<string, number> = {};
  for (let round = 0; round < 5; round++) for (const [k, f] of Object.entries(fns)) res[k] = (res[k] ?? 0) + time(f, 300);
  console.log(Object.entries(res).map(([k, v]) => `${k} ${(v / 5 * 1000).toFixed(1)}us`).join('\n'), '\nratio', (res.chrono / res.quick).toFixed(2));
  const per = phrases.map((p) => [p, time(() => parseQuickAdd(p), 2000) * 1000] as const).sort((a, b) => b[1] - a[1]);
  console.log(per.map(([p, t]) => `${t.toFixed(2)}us ${p}`).join('\n'));
});
