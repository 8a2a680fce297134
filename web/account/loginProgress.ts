// A login waiting for its code survives a restart: the step, the channel, the target and the cooldown.
import type { Channel } from './identity';

export const LOGIN_PROGRESS_KEY = 'mivo:loginProgress';

export interface LoginProgress {
  stage: 'code';
  channel: Channel;
  target: string;
  cooldownUntil: number;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readLoginProgress(store: Storage | null = storage()): LoginProgress | null {
  let raw: string | null = null;
  try {
    raw = store?.getItem(LOGIN_PROGRESS_KEY) ?? null;
  } catch {
    return null;
  }
  if (raw === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (v === null || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (o.stage !== 'code') return null;
  if (o.channel !== 'email' && o.channel !== 'phone') return null;
  if (typeof o.target !== 'string' || o.target === '') return null;
  const cooldownUntil = typeof o.cooldownUntil === 'number' && Number.isFinite(o.cooldownUntil) ? o.cooldownUntil : 0;
  return { stage: 'code', channel: o.channel, target: o.target, cooldownUntil };
}

export function saveLoginProgress(p: LoginProgress, store: Storage | null = storage()): void {
  try {
    store?.setItem(LOGIN_PROGRESS_KEY, JSON.stringify(p));
  } catch {
    // a full or refused storage only costs the resume after a restart
  }
}

export function clearLoginProgress(store: Storage | null = storage()): void {
  try {
    store?.removeItem(LOGIN_PROGRESS_KEY);
  } catch {
    // as above
  }
}
