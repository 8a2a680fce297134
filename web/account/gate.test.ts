// The pure rules of the login screen: gate predicates, banners, identity checks, code cells, saved progress.
import { describe, expect, it } from 'vitest';
import { backspaceInEmptyCell, pasteIntoCells, typeInCell } from './codeCells';
import {
  localDataScopeText,
  loginBannerKind,
  loginDialogVisible,
  loginGateVisible,
  methodsSettled,
  sendMode,
  submitMode,
  type BannerInput,
  type LoginGateInput,
} from './gate';
import { identityToSend, identityValid, maskIdentity } from './identity';
import { LOGIN_PROGRESS_KEY, readLoginProgress } from './loginProgress';

const gate = (over: Partial<LoginGateInput> = {}): LoginGateInput => ({
  enabled: true,
  prefsHydrated: true,
  methodsState: 'ok',
  anyAvailable: true,
  authed: false,
  showLogin: false,
  ...over,
});

describe('login gate', () => {
  it.each<[string, Partial<LoginGateInput>, boolean, boolean, boolean]>([
    // name, input, settled, forced, dialog
    ['first start, a method open', {}, true, true, true],
    ['cloud not configured', { enabled: false, methodsState: 'idle' }, true, false, false],
    ['preferences not read yet', { prefsHydrated: false }, false, false, false],
    ['methods still loading', { methodsState: 'loading' }, false, false, false],
    ['methods request failed', { methodsState: 'failed', anyAvailable: null }, true, false, false],
    ['no method open', { anyAvailable: false }, true, false, false],
    ['anyAvailable unknown', { anyAvailable: null }, true, false, false],
    ['signed in', { authed: true }, true, false, false],
    ['asked to sign in while the gate is up', { showLogin: true }, true, true, true],
    ['asked to sign in while signed in', { showLogin: true, authed: true }, true, false, false],
    ['asked without a cloud', { enabled: false, showLogin: true }, true, false, false],
  ])('%s', (_, over, settled, forced, dialog) => {
    const g = gate(over);
    expect([methodsSettled(g), loginGateVisible(g), loginDialogVisible(g)]).toEqual([settled, forced, dialog]);
  });

  it('the window\'s gate is forced for a returning user too, and marks entering only while it is down', async () => {
    const { writable, get } = await import('svelte/store');
    const { useLoginGate } = await import('./useLoginGate');
    const auth = writable({ enabled: true, methodsState: 'ok', anyAvailable: true, authed: false, showLogin: false });
    const app = writable({ prefsHydrated: true, everEntered: true });
    let entered = 0;
    const g = useLoginGate({ auth: auth as never, app: app as never, markEntered: () => void entered++ });
    expect(get(g)).toEqual({ forced: true, visible: true });
    expect(entered).toBe(0);
    // a failed methods request leaves the gate down: the app stays usable offline
    auth.update((a) => ({ ...a, methodsState: 'failed' }));
    expect(get(g)).toEqual({ forced: false, visible: false });
    expect(entered).toBeGreaterThan(0);
  });

  it('picks the banner kind', () => {
    const b = (over: Partial<BannerInput>): BannerInput => ({
      ...gate(),
      everEntered: true,
      everLoggedIn: false,
      zeroBannerClosed: false,
      inviteClosed: false,
      ...over,
    });
    expect(loginBannerKind(b({ anyAvailable: false }))).toBe('zero');
    expect(loginBannerKind(b({ anyAvailable: false, zeroBannerClosed: true }))).toBe(null);
    expect(loginBannerKind(b({}))).toBe('invite');
    expect(loginBannerKind(b({ everLoggedIn: true }))).toBe(null);
    expect(loginBannerKind(b({ inviteClosed: true }))).toBe(null);
    expect(loginBannerKind(b({ everEntered: false }))).toBe(null);
    expect(loginBannerKind(b({ authed: true }))).toBe(null);
    expect(loginBannerKind(b({ enabled: false }))).toBe(null);
    expect(loginBannerKind(b({ methodsState: 'failed', anyAvailable: false }))).toBe(null);
  });

  it('tells the send modes and the local data scope', () => {
    expect(sendMode({ cloudEnabled: true, authed: false, localReady: false })).toBe('login-first');
    expect(sendMode({ cloudEnabled: true, authed: false, localReady: true })).toBe('send');
    expect(sendMode({ cloudEnabled: true, authed: true, localReady: false })).toBe('send');
    expect(sendMode({ cloudEnabled: false, authed: false, localReady: false })).toBe('send');
    expect(submitMode({ gateVisible: true, mode: 'send' })).toBe('draft');
    expect(submitMode({ gateVisible: false, mode: 'login-first' })).toBe('draft');
    expect(submitMode({ gateVisible: false, mode: 'send' })).toBe('send');
    expect(localDataScopeText(true)).toBe('日程、提醒、本机对话');
    expect(localDataScopeText(false)).toBe('日程、提醒');
  });
});

describe('identity checks', () => {
  it.each<[string, 'email' | 'phone', boolean]>([
    ['13812345678', 'phone', true],
    ['19912345678', 'phone', true],
    ['12812345678', 'phone', false],
    ['1381234567', 'phone', false],
    ['23812345678', 'phone', false],
    ['Li.Lei@Example.COM', 'email', true],
    ['li@example', 'email', false],
    ['li@example.c', 'email', false],
    ['li lei@example.com', 'email', false],
  ])('%s as %s → %s', (text, channel, ok) => expect(identityValid(channel, text)).toBe(ok));

  it('sends e-mail in lower case and masks with the typed case', () => {
    expect(identityToSend('email', 'Li.Lei@Example.COM')).toBe('li.lei@example.com');
    expect(maskIdentity('email', 'Li.Lei@Example.COM')).toBe('Li***@Example.COM');
    expect(maskIdentity('phone', '13812345678')).toBe('138****5678');
  });
});

describe('code cells', () => {
  it.each<[string, string, number, string, string, number | null, boolean]>([
    // name, value, cell, typed, value after, focus, done
    ['first digit', '', 0, '1', '1', 1, false],
    ['typing into a later empty cell fills from the front', '12', 4, '3', '123', 5, false],
    ['the last digit of what the cell holds wins', '123', 1, '29', '193', 2, false],
    ['non-digits are dropped', '12', 2, 'a', '12', null, false],
    ['sixth digit completes', '12345', 5, '6', '123456', null, true],
    ['overwriting inside a full code', '123456', 2, '39', '129456', 3, true],
    ['clearing a filled cell', '1234', 1, '', '134', null, false],
    ['a code autofilled into the first cell fills all six', '', 0, '654321', '654321', 5, true],
    ['an autofill replacing a typed digit', '1', 0, '654321', '654321', 5, true],
    ['an autofill with blanks and fewer digits', '', 0, '65 43', '6543', 3, false],
  ])('%s', (_, value, i, typed, after, focus, done) => {
    expect(typeInCell(value, i, typed)).toEqual({ value: after, focus, done });
  });

  it('backspace in an empty cell removes the digit before it', () => {
    expect(backspaceInEmptyCell('123', 3)).toEqual({ value: '12', focus: 2, done: false });
    expect(backspaceInEmptyCell('', 0)).toBeNull();
  });

  it('pastes the digits of any text, cut to six', () => {
    expect(pasteIntoCells('123-456 ')).toEqual({ value: '123456', focus: 5, done: true });
    expect(pasteIntoCells('验证码 12 3')).toEqual({ value: '123', focus: 2, done: false });
    expect(pasteIntoCells('1234567')).toEqual({ value: '123456', focus: 5, done: true });
    expect(pasteIntoCells('no digits')).toBeNull();
  });
});

describe('saved login progress', () => {
  const store = (raw: string | null): Storage =>
    ({ getItem: (k: string) => (k === LOGIN_PROGRESS_KEY ? raw : null) }) as unknown as Storage;
  it.each<[string, string | null, unknown]>([
    ['absent', null, null],
    ['not JSON', '{', null],
    ['wrong stage', JSON.stringify({ stage: 'ident', channel: 'email', target: 'a@b.cn' }), null],
    ['wrong channel', JSON.stringify({ stage: 'code', channel: 'sms', target: 'a@b.cn' }), null],
    ['empty target', JSON.stringify({ stage: 'code', channel: 'email', target: '' }), null],
    ['bad cooldown reads as 0', JSON.stringify({ stage: 'code', channel: 'phone', target: '13812345678', cooldownUntil: '9' }), { stage: 'code', channel: 'phone', target: '13812345678', cooldownUntil: 0 }],
    ['complete', JSON.stringify({ stage: 'code', channel: 'email', target: 'a@b.cn', cooldownUntil: 5 }), { stage: 'code', channel: 'email', target: 'a@b.cn', cooldownUntil: 5 }],
  ])('%s', (_, raw, expected) => expect(readLoginProgress(store(raw))).toEqual(expected));

  it('survives a storage that throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); } } as unknown as Storage;
    expect(readLoginProgress(broken)).toBeNull();
  });
});
