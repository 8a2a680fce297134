// How toasts name a goal or habit, including records whose title cannot be read.

const PREVIEW_MAX = 40;

function preview(value: unknown): string {
  let json: string | undefined;
  try {
    json = JSON.stringify(value);
  } catch {
    return '读不出来';
  }
  if (json === undefined) return String(value);
  return json.length > PREVIEW_MAX ? `${json.slice(0, PREVIEW_MAX)}…` : json;
}

export function recordLabel(record: { id?: unknown; title?: unknown }): string {
  const title = record.title;
  if (typeof title === 'string' && title.trim() !== '') return `「${title}」`;
  let what: string;
  if (title === undefined || title === null || title === '') what = '是空的';
  else if (typeof title === 'string') what = '只有空白';
  else what = `不是一段文字(${typeof title}:${preview(title)})`;
  return `一条读不出来的记录(id ${String(record.id)},标题${what})`;
}
