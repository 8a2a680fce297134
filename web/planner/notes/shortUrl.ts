// A long address cut to its host and its last segment, for one-line previews.

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;

/** Characters here are code points, so a Chinese path segment is never split in half. */
const chars = (s: string) => Array.from(s);

export function shortUrl(url: string, max = 28, tailLimit = 32): string {
  const rest = url.replace(SCHEME, '');
  const all = chars(rest);
  if (all.length <= max) return rest;
  const firstSlash = rest.indexOf('/');
  const host = firstSlash >= 0 ? rest.slice(0, firstSlash) : rest;
  let last = chars(rest.slice(rest.lastIndexOf('/') + 1));
  if (last.length > tailLimit) {
    const head = Math.ceil((tailLimit - 1) / 2);
    const tail = tailLimit - 1 - head;
    last = [...last.slice(0, head), '…', ...(tail > 0 ? last.slice(-tail) : [])];
  }
  if (firstSlash >= 0 && host && last.length) return host + '/…/' + last.join('');
  return all.slice(0, max).join('');
}
