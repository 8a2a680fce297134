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

// The short texts between records (a member name, a closing brace) come back in every document:
// keeping their bytes lets the next document's pieces be told equal to the last one's by identity.
const SHORT_TEXT = 64;
const shortTexts = new Map<string, Uint8Array>();

/**
 * Pieces of a document's bytes, joined only when the whole is needed. Pieces are never changed once
 * added, and a record's piece is the same object in every document that holds the record, so two
 * documents can be compared piece by piece (see `splices`).
 */
export class JsonBytes {
  private readonly list: Uint8Array[] = [];
  private total = 0;

  get parts(): readonly Uint8Array[] {
    return this.list;
  }

  /** The document's length in bytes. */
  get size(): number {
    return this.total;
  }

  /** Adds JSON text as it is. */
  text(json: string): this {
    if (json.length > SHORT_TEXT) return this.bytes(encoder.encode(json));
    let b = shortTexts.get(json);
    if (b === undefined) {
      if (shortTexts.size >= 1024) shortTexts.clear();
      b = encoder.encode(json);
      shortTexts.set(json, b);
    }
    return this.bytes(b);
  }

  bytes(b: Uint8Array): this {
    this.list.push(b);
    this.total += b.length;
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
    const out = new Uint8Array(this.total);
    let at = 0;
    for (const p of this.list) {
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
 * The UTF-8 bytes of `JSON.stringify(list)`, in pieces. Only for lists whose records nobody changes
 * in place: a record changed after its bytes were kept would be saved as it was.
 */
export function listJson(list: readonly unknown[], cache: RecordBytes): JsonBytes {
  const out = new JsonBytes().bytes(OPEN);
  for (let i = 0; i < list.length; i++) {
    if (i > 0) out.bytes(COMMA);
    out.record(list[i], cache);
  }
  return out.bytes(CLOSE);
}
