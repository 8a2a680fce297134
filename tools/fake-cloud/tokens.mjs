// Bearer tokens shaped like JWTs (header.payload.signature, base64url) so that clients can read the
// `sub` claim. Signed with HMAC-SHA256 under a per-run secret; only this fake can check them.
import { createHmac, randomBytes, timingSafeEqual } from 'node:crypto';

const b64url = (buf) => Buffer.from(buf).toString('base64url');
const HEADER = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));

export function createTokens() {
  let secret = randomBytes(32);
  let serial = 0;

  const sign = (text) => createHmac('sha256', secret).update(text).digest();

  return {
    /** Forgets every token issued so far. */
    reset() {
      secret = randomBytes(32);
      serial = 0;
    },
    /** The serial the next token will carry; tokens below a cut-off can be refused. */
    nextSerial: () => serial + 1,
    issue(claims) {
      serial += 1;
      const body = b64url(JSON.stringify({ ...claims, jti: String(serial) }));
      const head = `${HEADER}.${body}`;
      return `${head}.${b64url(sign(head))}`;
    },
    /** The claims of a token signed here, or null. */
    verify(token) {
      if (typeof token !== 'string' || token.length > 4096) return null;
      const parts = token.split('.');
      if (parts.length !== 3 || parts[0] !== HEADER) return null;
      const want = sign(`${parts[0]}.${parts[1]}`);
      const got = Buffer.from(parts[2], 'base64url');
      if (got.length !== want.length || !timingSafeEqual(got, want)) return null;
      try {
        const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
        return claims && typeof claims === 'object' ? claims : null;
      } catch {
        return null;
      }
    },
  };
}
