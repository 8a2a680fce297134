// The words people use to ask for a repeating item, in one place for every reader of the user's
// words: the quick-add parser reads them into a rule, the assistant checks against them that a repeat
// the model sets was asked for. A word missing here is a monthly bill that silently becomes a one-off.

// Weekdays right after 每周 belong to the repeat (每周一, 每周一三五, 每周一到周五, 每两周周二),
// unless the last is the hour of a clock time (每周三点 is every week at three).
export const WD = '[一二三四五六日天]';
const WEEKDAY_ITEM = `(?:周|星期|礼拜)?${WD}`;
export const WEEKDAY_RANGE = `${WEEKDAY_ITEM}(?:到|至|-|~|～)${WEEKDAY_ITEM}`;
const WEEKDAY_RUN = `(?:末|${WEEKDAY_RANGE}|${WEEKDAY_ITEM}(?:[、,，和]?${WEEKDAY_ITEM})*)(?!\\s*[点:：.时])`;
export const EVERY_NUM = '[0-9一二三四五六七八九十两]{1,3}';
// 每周, 每个星期, 每两周, 每隔一周, 隔周, 每逢周五, and 逢周一 with its weekday.
const EVERY_WEEK = `(?:(?:每(?:${EVERY_NUM}个?|个|隔一个?|逢)?|隔)(?:周|星期|礼拜)|(?<!每)逢(?:周|星期|礼拜)(?=${WD}|末))`;
// 每月, 每个月, 每两个月, 每隔一个月, each optionally on its last day.
const EVERY_MONTH = `每(?:${EVERY_NUM}个?|个|隔一个)?月(?:的?(?:最后一天|月底))?`;

// 天天, but not the 天天 of 明天天气.
const DAY_AFTER_DAY = '(?<![今明后昨前当每])天天';

/** The repeat words a record's rule can be read from (see `plainRepeatWord`). */
export const REPEAT_WORDS = new RegExp(
  `每一?天|每日|${DAY_AFTER_DAY}|(?:每个)?工作日|${EVERY_WEEK}(?:的?${WEEKDAY_RUN})?|${EVERY_MONTH}|每(?:个)?季度|每半年|每一?年`,
);

// Every repeat word starts with 每, 隔 or 逢, or names 工作日 or 天天: most lines hold none and are done at once.
export const MAY_REPEAT = /每|隔|逢|工作日|天天/;

/** A repeat word in its plain form (天天 is 每天, 每逢周五 and 逢周五 are 每周五), the form its rule is read from. */
export const plainRepeatWord = (word: string): string => (word === '天天' ? '每天' : word.replace(/^每?逢/, '每'));

/**
 * 隔天 as every other day (隔天吃一次药, 隔一天去一趟), told from 隔天 the next day (隔天再去) by the count
 * of times after it. The records hold no such interval: it asks for a series they cannot keep.
 */
export const EVERY_OTHER_DAY = '(?<!每)隔一?天(?=[^,，。;；!！?？]*?[一1](?:次|回|趟|遍))';

/**
 * Every word that asks for a series at all: the repeat words, those no rule of the records can hold
 * (每晚, 每隔三天, 每两小时) and the words about a repeat itself (重复, 循环).
 */
export const SERIES_WORDS = new RegExp(
  `${REPEAT_WORDS.source}|${EVERY_OTHER_DAY}|每\\s*(?:晚|早|夜|个?(?:早上|晚上|上午|下午|中午|夜里)|隔|${EVERY_NUM}\\s*个?(?:天|日|周|星期|礼拜|月|年|小时|钟头|分钟))|重复|循环`,
);
