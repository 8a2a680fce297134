// The page's copy of the two account tokens. The protected store answers asynchronously, but the
// account store must know at creation whether somebody is signed in, so each page reads both tokens
// once before its stores are built and keeps them here; writes update this copy at once and then the
// store. When another window changes a token, the native side says so and the copy is read again.
import { platform } from '../platform/platform';
import type { Platform, StoredTokens, TokenName } from '../platform/types';

export type { TokenName };
export const TOKEN_LOAD_TIMEOUT_MS = 6000;
/**
 * Set when the protected store refused to remove a token: the page's copy is empty, but the store
 * still holds it, and the next start would be signed in again. That start removes it first.
 */
export const SIGN_OUT_PENDING_KEY = 'mivo:signOutPending';
const TOKEN_NAMES: readonly TokenName[] = ['mivo_token', 'mivo_refresh'];

function notePendingSignOut(on: boolean): void {
  try {
    if (on) localStorage.setItem(SIGN_OUT_PENDING_KEY, '1');
    else localStorage.removeItem(SIGN_OUT_PENDING_KEY);
  } catch {
    // No local storage: nothing to remember it in.
  }
}

function signOutPending(): boolean {
  try {
    return localStorage.getItem(SIGN_OUT_PENDING_KEY) !== null;
  } catch {
    return false;
  }
}

type Secrets = Platform['secrets'];

let cache: StoredTokens = { mivo_token: null, mivo_refresh: null };
let secrets: Secrets = platform.secrets;
let pendingWrites = 0;
let rereadWanted = false;
let stopWatching: (() => void) | null = null;
const listeners = new Set<() => void>();

function notify(): void {
  for (const l of listeners) l();
}

async function reread(): Promise<void> {
  try {
    const got = await secrets.readAll();
    // A write of ours started meanwhile: what was read may predate it. Read again once it is done.
    if (pendingWrites > 0) {
      rereadWanted = true;
      return;
    }
    cache = got;
    notify();
  } catch (e) {
    console.warn('[tokens] 重新读取登录令牌失败', e);
  }
}

/**
 * Fills the copy from the protected store (at most `timeoutMs`) and follows later changes. Answers
 * the failure text when the store could not be read; the page then starts signed out.
 */
export async function loadTokens(from: Secrets = platform.secrets, timeoutMs = TOKEN_LOAD_TIMEOUT_MS): Promise<string | null> {
  secrets = from;
  stopWatching?.();
  stopWatching = from.onChanged(() => {
    // A change made here is announced back to us too; reading while our own write is on its way
    // could show the old value for a moment, so wait for it.
    if (pendingWrites > 0) rereadWanted = true;
    else void reread();
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('系统钥匙串没有回应')), timeoutMs);
    });
    if (signOutPending()) {
      // The last sign-out did not get the tokens out of the store: it is finished now, and this
      // page starts signed out whether that works or not.
      cache = { mivo_token: null, mivo_refresh: null };
      await Promise.race([Promise.all(TOKEN_NAMES.map((n) => from.remove(n))), timeout]).then(
        () => notePendingSignOut(false),
        (e) => console.warn('[tokens] 登录令牌还是没能从钥匙串删掉,下次启动再试', e),
      );
      notify();
      return null;
    }
    cache = await Promise.race([from.readAll(), timeout]);
    notify();
    return null;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  } finally {
    clearTimeout(timer);
  }
}

export function readToken(name: TokenName): string | null {
  return cache[name];
}

async function change(name: TokenName, value: string | null): Promise<void> {
  cache = { ...cache, [name]: value };
  notify();
  pendingWrites += 1;
  try {
    if (value === null) {
      await secrets.remove(name).catch((e: unknown) => {
        notePendingSignOut(true);
        throw e;
      });
    } else {
      await secrets.write(name, value);
      // A new sign-in stored: an older sign-out left unfinished must not remove it at the next start.
      notePendingSignOut(false);
    }
  } finally {
    pendingWrites -= 1;
    if (pendingWrites === 0 && rereadWanted) {
      rereadWanted = false;
      void reread();
    }
  }
}

/** Replaces a token; the page's copy changes at once, the promise tells whether the store took it. */
export const writeToken = (name: TokenName, value: string): Promise<void> => change(name, value);
export const removeToken = (name: TokenName): Promise<void> => change(name, null);

/** cb() whenever the page's copy changed. */
export function onTokensChanged(cb: () => void): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

/** Tests: an empty copy over the given store. */
export function resetTokens(from: Secrets = platform.secrets, initial: Partial<StoredTokens> = {}): void {
  stopWatching?.();
  stopWatching = null;
  secrets = from;
  cache = { mivo_token: null, mivo_refresh: null, ...initial };
  pendingWrites = 0;
  rereadWanted = false;
}
