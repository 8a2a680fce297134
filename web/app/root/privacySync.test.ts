import { writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import type { Prefs } from '../../shell/prefs/prefs';
import { privacySyncPatch, watchPrivacySync, PRIVACY_OFF_TEXT, PRIVACY_ON_TEXT, SYNC_HELD_TEXT } from './privacySync';

type P = Pick<Prefs, 'privacyMode' | 'syncEnabled' | 'syncEnabledBeforePrivacy'>;

describe('privacySyncPatch', () => {
  it.each<[string, P, boolean, Partial<Prefs>]>([
    ['on, remembered value kept', { privacyMode: false, syncEnabled: true, syncEnabledBeforePrivacy: false }, true, { syncEnabled: false }],
    ['on, nothing remembered', { privacyMode: false, syncEnabled: true }, true, { syncEnabled: false, syncEnabledBeforePrivacy: true }],
    ['off, nothing remembered', { privacyMode: true, syncEnabled: false }, false, {}],
    ['off, remembered value restored', { privacyMode: true, syncEnabled: false, syncEnabledBeforePrivacy: true }, false, { syncEnabled: true, syncEnabledBeforePrivacy: undefined }],
  ])('%s', (_, prefs, on, patch) => {
    expect(privacySyncPatch(prefs, on)).toStrictEqual(patch);
  });
});

type Watched = P & { prefsHydrated: boolean };

function harness(mobile: boolean, start: P = { privacyMode: false, syncEnabled: true }) {
  const prefs = writable<Watched>({ ...start, prefsHydrated: true });
  const toast = vi.fn();
  const setPrefs = vi.fn((patch: Partial<Prefs>) => prefs.update((p) => ({ ...p, ...patch })));
  const stop = watchPrivacySync({ prefs, setPrefs, toast, mobile });
  const change = (patch: Partial<Watched>) => prefs.update((p) => ({ ...p, ...patch }));
  let now: Watched = { ...start, prefsHydrated: true };
  prefs.subscribe((p) => (now = p));
  return { prefs, change, toast, setPrefs, stop, now: () => now };
}

describe('watchPrivacySync', () => {
  it('on a phone, privacy on turns sync off and remembers it; privacy off gives it back', () => {
    const h = harness(true);
    h.change({ privacyMode: true });
    expect(h.now()).toMatchObject({ privacyMode: true, syncEnabled: false, syncEnabledBeforePrivacy: true });
    expect(h.toast).toHaveBeenLastCalledWith({ text: PRIVACY_ON_TEXT, icon: 'check', ttl: 6000 });
    h.change({ privacyMode: false });
    expect(h.now()).toMatchObject({ privacyMode: false, syncEnabled: true, syncEnabledBeforePrivacy: undefined });
    expect(h.toast).toHaveBeenLastCalledWith({ text: PRIVACY_OFF_TEXT, icon: 'check', ttl: 6000 });
    expect(h.toast).toHaveBeenCalledTimes(2);
  });

  it('on a phone, switching sync on while privacy is on is turned back', () => {
    const h = harness(true, { privacyMode: true, syncEnabled: false });
    h.change({ syncEnabled: true });
    expect(h.now().syncEnabled).toBe(false);
    expect(h.toast).toHaveBeenCalledExactlyOnceWith({ text: SYNC_HELD_TEXT, icon: 'bell', ttl: 6000 });
  });

  it('on the desktop nothing is coupled', () => {
    const h = harness(false);
    h.change({ privacyMode: true });
    expect(h.now().syncEnabled).toBe(true);
    expect(h.setPrefs).not.toHaveBeenCalled();
    expect(h.toast).not.toHaveBeenCalled();
  });

  it('on a phone, reading a stored privacy mode is no change: no toast, no write; a later change counts', () => {
    const prefs = writable<Watched>({ privacyMode: false, syncEnabled: false, prefsHydrated: false });
    const toast = vi.fn();
    const setPrefs = vi.fn((patch: Partial<Prefs>) => prefs.update((p) => ({ ...p, ...patch })));
    watchPrivacySync({ prefs, setPrefs, toast, mobile: true });
    // Hydration brings the stored document in one change.
    prefs.set({ privacyMode: true, syncEnabled: false, syncEnabledBeforePrivacy: true, prefsHydrated: true });
    expect(setPrefs).not.toHaveBeenCalled();
    expect(toast).not.toHaveBeenCalled();
    prefs.update((p) => ({ ...p, privacyMode: false }));
    expect(toast).toHaveBeenCalledExactlyOnceWith({ text: PRIVACY_OFF_TEXT, icon: 'check', ttl: 6000 });
    expect(setPrefs).toHaveBeenCalledExactlyOnceWith({ syncEnabled: true, syncEnabledBeforePrivacy: undefined });
  });

  it('stops watching once stopped', () => {
    const h = harness(true);
    h.stop();
    h.change({ privacyMode: true });
    expect(h.setPrefs).not.toHaveBeenCalled();
  });
});
