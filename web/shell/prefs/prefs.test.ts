import { describe, expect, it } from 'vitest';
import { buildPrefsDocument, PREF_DEFAULTS, type Prefs } from './prefs';
import { isTrustedAudit } from './trimAudit';

describe('the stored preference document', () => {
  it('has every member in the fixed order, without the remembered sync switch while it has no value', () => {
    const doc = buildPrefsDocument({ ...PREF_DEFAULTS });
    expect(Object.keys(doc)).toEqual([
      'nickname', 'ftuDone', 'appearance', 'autostart', 'hotkey', 'quotaHintDay', 'quotaTrackDay', 'todayPanelOpen',
      'startView', 'miniAutoHide', 'miniPos', 'weekStart', 'focusOnDue', 'privacyMode', 'replyLang', 'devVerbose',
      'everEntered', 'everLoggedIn', 'zeroBannerClosed', 'inviteClosed', 'syncEnabled',
    ]);
    expect(doc).toEqual({
      nickname: '', ftuDone: false, appearance: 'light', autostart: true, hotkey: 'Alt+Space', quotaHintDay: '',
      quotaTrackDay: '', todayPanelOpen: true, startView: 'today', miniAutoHide: true, miniPos: 'top', weekStart: 1,
      focusOnDue: true, privacyMode: false, replyLang: 'zh', devVerbose: false, everEntered: false, everLoggedIn: false,
      zeroBannerClosed: false, inviteClosed: false, syncEnabled: false,
    });
  });

  it('writes the remembered sync switch last when present, and drops members that are not preferences', () => {
    const state = { ...PREF_DEFAULTS, syncEnabledBeforePrivacy: false, legacyFlag: 1, view: 'goals' } as Prefs;
    const doc = buildPrefsDocument(state);
    expect(Object.keys(doc).at(-1)).toBe('syncEnabledBeforePrivacy');
    expect(doc.syncEnabledBeforePrivacy).toBe(false);
    expect(doc).not.toHaveProperty('legacyFlag');
    expect(doc).not.toHaveProperty('view');
  });
});

describe('isTrustedAudit', () => {
  it.each([
    [{ trusted: true }, true],
    [{ trusted: 'true' }, false],
    [{ trusted: 1 }, false],
    [{}, false],
    [null, false],
    [true, false],
  ])('%j gives %s', (record, trusted) => {
    expect(isTrustedAudit(record)).toBe(trusted);
  });
});
