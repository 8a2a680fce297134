// Attributes that mark drop zones and rows, so the hit test finds them under the pointer.
import { dayKey, type DateLike } from '../schedule';

export const DROP_DAY = 'data-drop-day';
export const DROP_FROM = 'data-drop-from';
export const DROP_HOURH = 'data-drop-hourh';
export const DROP_BUCKET = 'data-drop-bucket';
export const DROP_REST = 'data-drop-rest';
export const ROW = 'data-row';

export interface TimeDropAttrs {
  'data-drop-day': string;
  'data-drop-from': string;
  'data-drop-hourh': string;
}

/** A timeline column: its day, its first hour and its hour height, all as text. */
export function timeDropAttrs(day: DateLike, from: number, hourH: number): TimeDropAttrs {
  return { [DROP_DAY]: dayKey(day), [DROP_FROM]: String(from), [DROP_HOURH]: String(hourH) };
}

/**
 * A to-do group. When it draws only its first rows, `restId` names the first row it does not draw:
 * a drop below the drawn rows lands before that one, not after the group's very last row.
 */
export function bucketDropAttrs(bucket: string, restId: string | null = null): { 'data-drop-bucket': string; 'data-drop-rest'?: string } {
  return restId ? { [DROP_BUCKET]: bucket, [DROP_REST]: restId } : { [DROP_BUCKET]: bucket };
}
