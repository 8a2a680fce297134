import dayjs from 'dayjs';
import updateLocale from 'dayjs/plugin/updateLocale';
import 'dayjs/locale/zh-cn';

dayjs.extend(updateLocale);
dayjs.locale('zh-cn');

/** First day of the week of the "zh-cn" locale: 0 Sunday, 1 Monday. */
export function setWeekStart(day: 0 | 1): void {
  dayjs.updateLocale('zh-cn', { weekStart: day });
}

export { dayjs };
