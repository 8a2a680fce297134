// The stored form of documents made of records that are replaced, never changed in place: their
// JSON text as UTF-8 bytes. Each record's bytes are kept beside it, so saving a list of 20,000 after
// one was replaced encodes one record and copies the rest, instead of encoding megabytes each time.

/** Record → the UTF-8 bytes of its JSON text. Weak, so a record that left every list takes them along. */
export type RecordBytes = WeakMap<object, Uint8Array>;

const encoder = new TextEncoder();

const isPlain = (v: unknown): v is object => {
  if (v === null || typeof v !== 'object') return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};

/** Pieces of a document's bytes, joined once at the end. */
export class JsonBytes {
  private readonly parts: Uint8Array[] = [];
  private size = 0;

  /** Adds JSON text as it is. */
  text(json: string): this {
    return this.bytes(encoder.encode(json));
  }

  bytes(b: Uint8Array): this {
    this.parts.push(b);
    this.size += b.length;
    return this;
  }

  /**
   * Adds a record's JSON text: kept from an earlier call when the record is a plain object seen
   * before. As in an array's text, what has no JSON form (undefined, a function) is written as null.
   */
  record(item: unknown, cache: RecordBytes): this {
    const plain = isPlain(item);
    let b = plain ? cache.get(item) : undefined;
    if (b === undefined) {
      b = encoder.encode(JSON.stringify(item) ?? 'null');
      if (plain) cache.set(item, b);
    }
    return this.bytes(b);
  }

  join(): Uint8Array {
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

const OPEN = encoder.encode('[');
const COMMA = encoder.encode(',');
const CLOSE = encoder.encode(']');

/**
 * The UTF-8 bytes of `JSON.stringify(list)`. Only for lists whose records nobody changes in place: a
 * record changed after its bytes were kept would be saved as it was.
 */
export function listJson(list: readonly unknown[], cache: RecordBytes): Uint8Array {
  const out = new JsonBytes().bytes(OPEN);
  for (let i = 0; i < list.length; i++) {
    if (i > 0) out.bytes(COMMA);
    out.record(list[i], cache);
  }
  return out.bytes(CLOSE).join();
}
