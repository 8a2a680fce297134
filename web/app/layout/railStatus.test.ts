import { describe, expect, it } from 'vitest';
import { LOCAL_TITLE, OFFLINE_TITLE, PRIVACY_SYNC_WARNING, PRIVACY_TITLE, railStatusTiles, type StatusInputs } from './railStatus';

const base: StatusInputs = {
  app: { privacyMode: false, syncEnabled: false, offline: false, lastRoute: null },
  localReady: false,
  quotaOut: false,
};
const with_ = (app: Partial<StatusInputs['app']>, rest: Partial<StatusInputs> = {}): StatusInputs => ({
  ...base,
  ...rest,
  app: { ...base.app, ...app },
});

describe('railStatusTiles', () => {
  it.each<[string, StatusInputs, string[]]>([
    ['nothing holds', base, []],
    ['privacy, online, model not ready, no last route', with_({ privacyMode: true }), ['privacy']],
    ['privacy with the model ready', with_({ privacyMode: true }, { localReady: true }), ['privacy', 'local']],
    ['offline with the model ready', with_({ offline: true }, { localReady: true }), ['offline', 'local']],
    ['quota out with the model ready', with_({}, { localReady: true, quotaOut: true }), ['local']],
    ['model ready but nothing sends turns to it', with_({}, { localReady: true }), []],
    ['last route local wins', with_({ lastRoute: { reason: 'privacy', kind: 'local' } }), ['local']],
    [
      'last route cloud wins over privacy',
      with_({ privacyMode: true, offline: true, lastRoute: { reason: 'ok', kind: 'cloud' } }, { localReady: true }),
      ['privacy', 'offline'],
    ],
  ])('%s', (_name, inputs, kinds) => {
    expect(railStatusTiles(inputs).map((t) => t.kind)).toEqual(kinds);
  });

  it('titles each tile, adding the sync warning to privacy while sync is on', () => {
    const all = railStatusTiles(with_({ privacyMode: true, offline: true }, { localReady: true }));
    expect(all.map((t) => [t.icon, t.title])).toEqual([
      ['lock', PRIVACY_TITLE],
      ['wifi-off', OFFLINE_TITLE],
      ['cpu', LOCAL_TITLE],
    ]);
    const synced = railStatusTiles(with_({ privacyMode: true, syncEnabled: true }));
    expect(synced[0].title).toBe(PRIVACY_TITLE + PRIVACY_SYNC_WARNING);
  });
});
