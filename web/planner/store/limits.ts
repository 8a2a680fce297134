// The records' text limits, held by the store itself: whatever an input, a window or a tool hands in,
// a longer title, place or note is refused with a clear text and nothing is written.
import { ITEM_TEXT_MAX, type ItemTextField } from '../draft';

const FIELD_LABEL: Record<ItemTextField, string> = { title: '标题', location: '地点', note: '备注' };

export const tooLongText = (field: ItemTextField, length: number) =>
  `${FIELD_LABEL[field]}太长了:最多 ${ITEM_TEXT_MAX[field]} 个字,这次有 ${length} 个字 —— 没有保存`;

/** Throws when a text field that is given is longer than the record allows. */
export function refuseTooLong(fields: Partial<Record<ItemTextField, unknown>>): void {
  for (const field of Object.keys(ITEM_TEXT_MAX) as ItemTextField[]) {
    const value = fields[field];
    if (typeof value === 'string' && value.length > ITEM_TEXT_MAX[field]) throw new Error(tooLongText(field, value.length));
  }
}
