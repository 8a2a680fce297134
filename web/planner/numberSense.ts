// What a number in a typed line stands for, read once by what stands on both sides of it: a place
// (6号楼, 3楼), an amount with its unit (3.5斤, 三点五公里), a quantity (多喝一点水, 说两点意见), a clock
// time (9点, 3:30) or a part of a date (5号, 3月). Every reader of the quick-add words (the day and the
// clock steps, and through them both parsers and the highlight) asks here, so that no rule reads a
// number before its neighbours are seen.

export type NumberSense = 'place' | 'amount' | 'quantity' | 'clock' | 'date' | 'plain';

// Measure words and letters: a number right before one is an amount (3.5斤, 2.5万, 1.5L, 3.50元,
// 三点五公里), never a time or a date.
export const UNIT_AFTER = /^(?:[A-Za-z%％‰°℃斤克吨升米里尺寸元块角毛万千百亿倍折度岁节章页版级天年]|公[里斤升顷分]|千[米克瓦]|毫[升米克]|厘米|平米|平方|小时|钟头|分钟|个?月)/;
// A floor (3楼, 2层) is where something happens: after a clock time it is no minute (9点3楼).
const FLOOR_AFTER = /^[楼层]/;
// 号 before these names a place (6号楼, 3号线, 1号会议室), not a day of the month. 房租 and 门诊 are no
// places, nor is 机场 (3号机场接人 is on the 3rd).
const PLACE_AFTER_HAO = /^号\s*(?:楼|栋|幢|单元|线|门(?!诊)|馆|会议室|室|厅|床|房(?!租|贷)|窗口|车厢|站台|柜台|展台|院(?!子)|码头|仓|工位|车位|机位|教室|航站楼|病房|包间|展位|摊位)/;
// Counted things: 十一个 is eleven of them, not the holiday.
const MEASURE_AFTER = /^(?:[个位名人次遍条件本张只份项号日点时分秒周期届岁年天月楼层栋:：.]|[0-9零一二三四五六七八九十百千万])/;

// Before 一点, a word of amount makes it "a little" (多喝一点水, 早一点下班, 少吃一点), unless that word
// belongs to a part of the day (晚上一点, 今晚一点).
const AMOUNT_WORD_BEFORE = /[多少早晚快慢大小高低轻重近远短长松紧好差有][\u4e00-\u9fff]?$/;
const DAY_PART_BEFORE = /(?:凌晨|早上|上午|中午|下午|傍晚|晚上|夜里|今晚|明晚|昨晚|明早|今早)$/;
// After a word of speaking or listing, 两点 and 三点 are points when a noun of points follows
// (说两点意见, 整理三点要求); 两点开会 stays a time.
const LISTING_BEFORE = /(?:说|讲|提|列|写|谈|补充|总结|整理|归纳|强调|有)$/;
const POINT_NOUN_AFTER = /^(?:意见|建议|要求|想法|看法|问题|理由|原因|注意|体会|感想|心得|总结|内容|事项|说明|原则|不足|结论|要点|规定|经验|教训|疑问|改进|补充)/;

/** What the number written at [start, end) of the text stands for. */
export function numberSense(text: string, start: number, end: number): NumberSense {
  const first = text[end];
  if (first === undefined) return 'plain';
  const after = text.slice(end);
  if (first === '点' || first === ':' || first === '：') {
    return first === '点' && isQuantityPoint(text, start, end) ? 'quantity' : 'clock';
  }
  if (first === '号') return PLACE_AFTER_HAO.test(after) ? 'place' : 'date';
  if (FLOOR_AFTER.test(after)) return 'place';
  if (UNIT_AFTER.test(after)) return 'amount';
  if (first === '月' || first === '日') return 'date';
  return 'plain';
}

/** Whether the numeral at [start, end), followed by 点, counts things rather than hours. */
function isQuantityPoint(text: string, start: number, end: number): boolean {
  const numeral = text.slice(start, end);
  const before = text.slice(Math.max(0, start - 4), start);
  const next = text[end + 1];
  if (numeral === '一') {
    // 一点点, 一点儿 are always "a little".
    if (next === '点' || next === '儿') return true;
    return AMOUNT_WORD_BEFORE.test(before) && !DAY_PART_BEFORE.test(before) && !DAY_PART_BEFORE.test(before.slice(0, -1));
  }
  return LISTING_BEFORE.test(before) && POINT_NOUN_AFTER.test(text.slice(end + 1));
}

/** Whether the number at [start, end) counts something (十一个, 十一点, 第十一) rather than standing alone. */
export function standsAlone(text: string, start: number, end: number): boolean {
  const before = text[start - 1];
  if (before !== undefined && /[0-9零一二三四五六七八九十百两第周期拜礼初月号几]/.test(before)) return false;
  return !MEASURE_AFTER.test(text.slice(end)) && numberSense(text, start, end) === 'plain';
}
