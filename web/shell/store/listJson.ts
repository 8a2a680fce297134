// The stored form of a list of records that are replaced, never changed in place: its JSON text as
// UTF-8 bytes. Each plain record's bytes are kept beside it, so saving a list of 20,000 after one was
// replaced encodes one record and copies the rest, instead of encoding megabytes on every change.

/** Record → the UTF-8 bytes of its JSON text. Weak, so a record that left every list takes them along. */
export type RecordBytes = WeakMap<object, Uint8Array>;

const encoder = new TextEncoder();
const OPEN = encoder.encode('[');
const COMMA = encoder.encode(',');
const CLOSE = encoder.encode(']');

const isPlain = (v: unknown): v is object => {
  if (v === null || typeof v !== 'object') return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/**
 * The UTF-8 bytes of `JSON.stringify(list)`. Only for lists whose records nobody changes in place: a
 * record changed after its bytes were kept would be saved as it was.
 */
export function listJson(list: readonly unknown[], cache: RecordBytes): Uint8Array {
  const parts = new Array<Uint8Array>(list.length);
  let size = OPEN.length + CLOSE.length + Math.max(0, list.length - 1) * COMMA.length;
  for (let i = 0; i < list.length; i++) {
    const item = list[i];
    let bytes = isPlain(item) ? cache.get(item) : undefined;
    if (bytes === undefined) {
      // As in an array's text, what has no JSON form (undefined, a function) is written as null.
      bytes = encoder.encode(JSON.stringify(item) ?? 'null');
      if (isPlain(item)) cache.set(item, bytes);
    }
    parts[i] = bytes;
    size += bytes.length;
  }
  const out = new Uint8Array(size);
  let at = 0;
  const put = (b: Uint8Array) => {
    out.set(b, at);
    at += b.length;
  };
  put(OPEN);
  for (let i = 0; i < parts.length; i++) {
    if (i > 0) put(COMMA);
    put(parts[i]);
  }
  put(CLOSE);
  return out;
}
