// The checkpoint's stored text. It holds an entry for every record ever synced (9 MB at 20,000
// to-dos) and is written around every push. Snapshot entries are replaced, never changed in place (the
// diff relies on that too), so each entry's encoded text is kept and a write encodes only the
// entries that changed since the last one, plus the small members around them.
import { JsonBytes } from '../../shell/store/listJson';

const encoder = new TextEncoder();
const COMMA = encoder.encode(',');
/** An entry's member text, `"id":{…}`, with the id it was written under. */
const members = new WeakMap<object, { id: string; bytes: Uint8Array }>();

function member(id: string, entry: unknown): Uint8Array {
  const kept = entry !== null && typeof entry === 'object' ? members.get(entry) : undefined;
  if (kept && kept.id === id) return kept.bytes;
  const bytes = encoder.encode(`${JSON.stringify(id)}:${JSON.stringify(entry)}`);
  if (entry !== null && typeof entry === 'object' && Object.getPrototypeOf(entry) === Object.prototype) members.set(entry, { id, bytes });
  return bytes;
}

/** The UTF-8 bytes of `JSON.stringify(checkpoint)`, for a checkpoint whose first members are `v` and `snap`. */
export function checkpointJson(checkpoint: { v: number; snap: Readonly<Record<string, Readonly<Record<string, unknown>>>> }): Uint8Array {
  const { v, snap, ...rest } = checkpoint;
  const out = new JsonBytes().text(`{"v":${JSON.stringify(v)},"snap":{`);
  let firstKind = true;
  for (const [kind, entries] of Object.entries(snap)) {
    out.text(`${firstKind ? '' : ','}${JSON.stringify(kind)}:{`);
    firstKind = false;
    let first = true;
    for (const [id, entry] of Object.entries(entries)) {
      // A member whose value has no JSON form is left out, as JSON.stringify leaves it out.
      if (entry === undefined || typeof entry === 'function' || typeof entry === 'symbol') continue;
      if (!first) out.bytes(COMMA);
      out.bytes(member(id, entry));
      first = false;
    }
    out.text('}');
  }
  const tail = JSON.stringify(rest);
  return out.text(tail === '{}' ? '}}' : `},${tail.slice(1)}`).join();
}
