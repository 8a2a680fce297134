import { describe, expect, it, vi } from 'vitest';
import { fakeKv } from '../../shell/store/fakeKv';
import type { EventRecord } from '../../planner/schedule';
import { MemoryBlobStore } from '../attachments/memoryBlobs';
import { archiveEntryName, buildAttachmentsArchive, clearAttachments } from './archive';
import { clearAllData, ownLocalKeys, registerClearAllStop } from './clearAll';
import { exportAll, exportFileNames } from './exportAll';
import { buildIcs, escapeIcsText, rruleOf } from './ics';
import { buildJsonExport, trimmedCount } from './jsonExport';
import { buildStoredZip, crc32, dosDateTime } from './zip';

const enc = new TextEncoder();
const NOW = new Date('2026-03-10T01:02:03.000Z'); // 09:02:03 in Shanghai

const event = (over: Partial<EventRecord> = {}): EventRecord => ({
  id: 'i1',
  title: '评审会',
  startAt: '2026-03-10T02:00:00.000Z',
  endAt: '2026-03-10T03:00:00.000Z',
  remindBeforeMin: 15,
  repeat: 'none',
  activity: [],
  ...over,
});
const vevent = (ics: string) => ics.split('\r\n');

describe('crc32 and the stored ZIP', () => {
  it.each([
    ['123456789', 0xcbf43926],
    ['', 0],
    ['a', 0xe8b7be43],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ])('crc32(%j) = %s', (text, crc) => expect(crc32(enc.encode(text))).toBe(crc));

  it('lays out local headers, the central directory and the end record', () => {
    const data = enc.encode('hello');
    const zip = buildStoredZip([{ name: '附件.txt', data, mtime: new Date(2026, 2, 10, 9, 30, 15) }], NOW);
    const v = new DataView(zip.buffer);
    const nameLen = enc.encode('附件.txt').length;
    expect(v.getUint32(0, true)).toBe(0x04034b50);
    expect([v.getUint16(4, true), v.getUint16(6, true), v.getUint16(8, true)]).toEqual([20, 0x0800, 0]);
    expect(v.getUint16(10, true)).toBe(9 * 2048 + 30 * 32 + 7);
    expect(v.getUint16(12, true)).toBe((2026 - 1980) * 512 + 3 * 32 + 10);
    expect(v.getUint32(14, true)).toBe(crc32(data));
    expect([v.getUint32(18, true), v.getUint32(22, true), v.getUint16(26, true), v.getUint16(28, true)]).toEqual([5, 5, nameLen, 0]);
    const central = 30 + nameLen + 5;
    expect(v.getUint32(central, true)).toBe(0x02014b50);
    expect(v.getUint32(central + 42, true)).toBe(0);
    // Made on Unix as a plain rw-r--r-- file, so unzip here keeps the UTF-8 names as they are.
    expect([v.getUint16(central + 4, true), v.getUint16(central + 6, true), v.getUint16(central + 8, true)]).toEqual([0x0314, 20, 0x0800]);
    expect(v.getUint32(central + 38, true)).toBe(0o100644 * 65536);
    const end = zip.length - 22;
    expect(v.getUint32(end, true)).toBe(0x06054b50);
    expect([v.getUint16(end + 8, true), v.getUint16(end + 10, true)]).toEqual([1, 1]);
    expect(v.getUint32(end + 12, true)).toBe(46 + nameLen);
    expect(v.getUint32(end + 16, true)).toBe(central);
  });

  it('dates before 1980 count as 1980 with their own month and day', () => {
    expect(dosDateTime(new Date(1975, 5, 20, 23, 59, 59))).toEqual({ time: 23 * 2048 + 59 * 32 + 29, date: 0 * 512 + 6 * 32 + 20 });
  });
});

describe('iCalendar', () => {
  it.each([
    ['a,b;c\\d', 'a\\,b\\;c\\\\d'],
    ['一行\r\n二行\n三行\r四行', '一行\\n二行\\n三行\\n四行'],
  ])('escapes %j', (text, out) => expect(escapeIcsText(text)).toBe(out));

  it.each([
    ['daily', undefined, 'FREQ=DAILY'],
    ['weekdays', undefined, 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR'],
    ['weekly', undefined, 'FREQ=WEEKLY'],
    ['monthly', undefined, 'FREQ=MONTHLY'],
    ['none', undefined, null],
    ['custom', undefined, null],
    ['custom', { unit: 'week', every: 2, weekdays: [1, 3], until: { kind: 'count', count: 6 } }, 'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=6'],
    ['custom', { every: 1, weekdays: [], until: { kind: 'forever' } }, 'FREQ=WEEKLY;INTERVAL=1'],
    ['custom', { unit: 'week', every: 1, weekdays: [0, 6], until: { kind: 'forever' } }, 'FREQ=WEEKLY;INTERVAL=1;BYDAY=SU,SA'],
    ['custom', { unit: 'month', every: 1, weekdays: [], monthDay: -1, until: { kind: 'forever' } }, 'FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=-1'],
    ['custom', { unit: 'month', every: 3, weekdays: [], until: { kind: 'date', date: '2026-12-31' } }, 'FREQ=MONTHLY;INTERVAL=3;UNTIL=20261231T235959'],
  ] as const)('%s %j → %s', (repeat, repeatCustom, rule) => {
    expect(rruleOf({ repeat, repeatCustom: repeatCustom as never })).toBe(rule);
  });

  it('writes the calendar with CR LF, local start and end, escaped texts and the alarm lead', () => {
    const ics = buildIcs(
      [
        event({ title: '周会,第1次;带\n议程', location: '3 楼', note: '带电脑', repeat: 'weekly', remindBeforeMin: 0 }),
        event({ id: 'i2', remindBeforeMin: 30 }),
        event({ id: 'i3', remindBeforeMin: undefined as never }),
      ],
      NOW,
    );
    expect(ics.endsWith('END:VCALENDAR')).toBe(true);
    expect(ics).not.toMatch(/[^\r]\n/);
    const lines = vevent(ics);
    expect(lines.slice(0, 4)).toEqual(['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Mivo//Mivo Desktop//CN', 'CALSCALE:GREGORIAN']);
    expect(lines.slice(4, 19)).toEqual([
      'BEGIN:VEVENT',
      'UID:i1@mivo.local',
      'DTSTAMP:20260310T010203Z',
      'DTSTART:20260310T100000',
      'DTEND:20260310T110000',
      'SUMMARY:周会\\,第1次\\;带\\n议程',
      'LOCATION:3 楼',
      'DESCRIPTION:带电脑',
      'RRULE:FREQ=WEEKLY',
      'BEGIN:VALARM',
      'TRIGGER:-PT0M',
      'ACTION:DISPLAY',
      'DESCRIPTION:周会\\,第1次\\;带\\n议程',
      'END:VALARM',
      'END:VEVENT',
    ]);
    expect(lines).toContain('TRIGGER:-PT30M');
    expect(lines.filter((l) => l === 'TRIGGER:-PT15M')).toHaveLength(1);
  });

  it('an all-day event is written as dates, a skipped occurrence as EXDATE', () => {
    const lines = vevent(
      buildIcs(
        [
          event({ allDay: true, startAt: '2026-03-09T16:00:00.000Z', endAt: '2026-03-10T15:59:59.000Z', repeat: 'daily', skippedOn: ['2026-03-12'] }),
          event({ id: 'i2', startAt: '2026-03-09T23:30:00.000Z', repeat: 'daily', skippedOn: ['2026-03-12'], endAt: undefined }),
        ],
        NOW,
      ),
    );
    expect(lines).toContain('DTSTART;VALUE=DATE:20260310');
    expect(lines).toContain('DTEND;VALUE=DATE:20260311');
    expect(lines).toContain('EXDATE;VALUE=DATE:20260312');
    expect(lines).toContain('DTSTART:20260310T073000');
    expect(lines).toContain('EXDATE:20260312T073000');
    expect(lines.filter((l) => l.startsWith('DTEND'))).toHaveLength(1);
  });
});

describe('the JSON export', () => {
  it.each([
    ['no sessions', undefined, undefined, 0],
    ['not a list', { a: 1 }, undefined, null],
    ['nothing trimmed, no audit', [{ id: 's1' }, { id: 's2', trimmed: 0 }], undefined, null],
    ['nothing trimmed, untrusted audit', [{ id: 's1' }], { trusted: false }, null],
    ['nothing trimmed, trusted audit', [{ id: 's1' }], { trusted: true }, 0],
    ['a sum', [{ trimmed: 3 }, { trimmed: 4 }, {}], undefined, 7],
    ['a bad count', [{ trimmed: 3 }, { trimmed: -1 }], undefined, null],
    ['a non-object', [{ trimmed: 3 }, 'x'], undefined, null],
  ])('trimmed with %s', (_, sessions, audit, want) => expect(trimmedCount(sessions ?? null, audit ?? null)).toBe(want));

  it('sorts the keys, keeps their values and builds the calendar only with events', async () => {
    const repo = fakeKv({ prefs: { theme: 'dark' }, 'reminders:2026-03-10': [], events: [event()], Zeta: 1 });
    const built = await buildJsonExport(repo, NOW, { toolFailurePersistErrors: 2, missingStores: ['chat'] });
    expect(built.keys).toEqual(['Zeta', 'events', 'prefs', 'reminders:2026-03-10']);
    const doc = JSON.parse(built.json);
    expect(Object.keys(doc.data)).toEqual(built.keys);
    expect(doc).toMatchObject({ app: 'mivo', schema: 2, exportedAt: NOW.toISOString(), data: { prefs: { theme: 'dark' } } });
    expect(doc.diagnostics).toEqual({ toolFailurePersistErrors: 2, storesNotInThisBuild: ['chat'] });
    expect(built.json).toContain('\n  "app": "mivo"');
    expect(built.ics).toContain('UID:i1@mivo.local');
    expect((await buildJsonExport(fakeKv({ events: [] }), NOW)).ics).toBeNull();
  });
});

describe('the attachments archive', () => {
  it.each([
    ['a/b\\c.txt', 'x1__a_b_c.txt'],
    ['a//\\\\b', 'x1__a_b'],
    [undefined, 'x1__x1'],
  ])('entry name of %j', (name, want) => expect(archiveEntryName('x1', name === undefined ? undefined : { name })).toBe(want));

  it('is null with neither files nor metadata; lists missing files; puts the index first', async () => {
    const blobs = new MemoryBlobStore();
    expect(await buildAttachmentsArchive(fakeKv(), blobs, NOW)).toBeNull();
    await blobs.write('f1', enc.encode('one'));
    await blobs.write('stray', enc.encode('two'));
    const items = [
      { id: 'f1', owner: { kind: 'todo', id: 't1' }, name: 'a/b.txt', bytes: 3, mime: 'text/plain', addedAt: '1975-06-20T00:00:00.000Z' },
      { id: 'gone', owner: { kind: 'todo', id: 't1' }, name: 'x', bytes: 3, mime: 'text/plain', addedAt: NOW.toISOString() },
    ];
    const archive = (await buildAttachmentsArchive(fakeKv({ attachments: items }), blobs, NOW))!;
    expect(archive.count).toBe(2);
    expect(archive.missing).toEqual(['gone']);
    const text = new TextDecoder().decode(archive.bytes);
    expect(text.indexOf('index.json')).toBeLessThan(text.indexOf('f1__a_b.txt'));
    expect(text).toContain('stray__stray');
  });

  it('clearAttachments empties the bytes and the list', async () => {
    const blobs = new MemoryBlobStore();
    await blobs.write('f1', enc.encode('one'));
    const repo = fakeKv({ attachments: [{ id: 'f1' }] });
    expect(await clearAttachments(repo, blobs)).toBe(1);
    expect(repo.data.get('attachments')).toEqual([]);
    expect(await blobs.list()).toEqual([]);
  });
});

describe('exportAll', () => {
  const run = async (
    stored: Record<string, unknown>,
    blobs = new MemoryBlobStore(),
    failed: string[] = [],
    save: (name: string) => Promise<unknown> = async () => {},
  ) => {
    const downloads: Array<{ name: string; bytes: number; mime: string }> = [];
    const result = await exportAll({
      flush: async () => ({ failed, missing: [{ name: 'chat', label: '对话' }] }),
      repo: async () => fakeKv(stored),
      blobs: () => blobs,
      save: (name, bytes, mime) => (downloads.push({ name, bytes: bytes.byteLength, mime }), save(name)),
      now: () => NOW,
    });
    return { result, downloads };
  };
  const withAllThree = async () => {
    const blobs = new MemoryBlobStore();
    await blobs.write('f1', enc.encode('bytes'));
    return [{ events: [event({ title: '中文标题' })] }, blobs] as const;
  };

  it('with no events and no attachments offers the JSON file only', async () => {
    const { result, downloads } = await run({ prefs: {} });
    expect(result).toMatchObject({ json: true, ics: false, keys: 1, attachments: 0, trimmed: 0, failed: [], missing: ['对话'] });
    expect(downloads.map((d) => [d.name, d.mime])).toEqual([['mivo-export-2026-03-10.json', 'application/json']]);
    expect(result.artifacts).toEqual([{ kind: 'json', label: '数据(JSON)', bytes: downloads[0].bytes }]);
  });

  it('offers all three in order with their sizes and passes on failed flushes', async () => {
    const [stored, blobs] = await withAllThree();
    const { result, downloads } = await run(stored, blobs, ['专注记录']);
    expect(downloads.map((d) => d.name)).toEqual(['mivo-export-2026-03-10.json', 'mivo-events-2026-03-10.ics', 'mivo-attachments-2026-03-10.zip']);
    expect(result.artifacts.map((a) => [a.kind, a.label])).toEqual([
      ['json', '数据(JSON)'],
      ['ics', '日程(ICS)'],
      ['zip', '附件(ZIP)'],
    ]);
    expect(result.artifacts.map((a) => a.bytes)).toEqual(downloads.map((d) => d.bytes));
    expect(result).toMatchObject({ ics: true, attachments: 1, failed: ['专注记录'] });
  });

  it('starts each file only after the one before it is saved', async () => {
    const [stored, blobs] = await withAllThree();
    const started: string[] = [];
    const pending: Array<() => void> = [];
    const exported = run(stored, blobs, [], (name) => (started.push(name), new Promise<void>((r) => pending.push(r))));
    for (let i = 1; i <= 3; i++) {
      await vi.waitFor(() => expect(started).toHaveLength(i));
      await new Promise((r) => setTimeout(r, 0));
      expect(started).toHaveLength(i);
      pending[i - 1]();
    }
    expect((await exported).result.artifacts).toHaveLength(3);
  });

  it('reports only the files saved and names the ones that were not, with the reason', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const [stored, blobs] = await withAllThree();
    const { result } = await run(stored, blobs, [], async (name) => {
      if (name.endsWith('.ics')) throw '写文件失败: No space left on device';
    });
    expect(result.artifacts.map((a) => a.kind)).toEqual(['json', 'zip']);
    expect(result.unsaved).toEqual([{ kind: 'ics', label: '日程(ICS)', reason: '写文件失败: No space left on device' }]);
    expect(result.ics).toBe(true);
    warn.mockRestore();
  });

  it('rejects with the reasons when no file could be saved', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const [stored, blobs] = await withAllThree();
    await expect(run(stored, blobs, [], () => Promise.reject(new Error('写文件失败: Permission denied')))).rejects.toThrow(
      '写文件失败: Permission denied;写文件失败: Permission denied;写文件失败: Permission denied',
    );
    warn.mockRestore();
  });

  it('names files by the UTC day', () => {
    expect(exportFileNames(new Date('2026-03-10T20:00:00.000Z')).json).toBe('mivo-export-2026-03-10.json');
  });
});

describe('clearAllData', () => {
  const storage = (entries: Record<string, string>) => {
    const map = new Map(Object.entries(entries));
    return {
      map,
      get length() {
        return map.size;
      },
      key: (i: number) => [...map.keys()][i] ?? null,
      removeItem: (k: string) => void map.delete(k),
    };
  };

  it('stops the engines, lets queued writes land, then clears everything but the telemetry opt-out', async () => {
    const { SerialWriter, resumeWrites } = await import('../../shell/store');
    const repo = fakeKv({ events: [event()], prefs: {}, attachments: [{ id: 'f1' }] });
    const blobs = new MemoryBlobStore();
    await blobs.write('f1', enc.encode('x'));
    const order: string[] = [];
    let release!: () => void;
    const writer = new SerialWriter(async (v: string) => {
      if (v === 'before') await new Promise<void>((r) => (release = r));
      await repo.set('late', v);
      order.push('queued write landed');
    }, '测试');
    void writer.run('before');
    const unregister = registerClearAllStop('engine', () => void order.push('engine stopped'));
    const ls = storage({ 'mivo:pane': 'x', mivo_anon_id: 'y', mivo_telemetry_off: '1', mivo_token: 't', other: 'z' });
    const reload = vi.fn();
    const clearing = clearAllData({
      repo: async () => repo,
      blobs: () => blobs,
      storage: ls,
      removeTokens: async () => void order.push('tokens removed'),
      reload: () => {
        order.push('reload');
        reload();
      },
    });
    await new Promise((r) => setTimeout(r, 0));
    const afterPause = writer.run('after');
    release();
    await clearing;
    expect(order).toEqual(['engine stopped', 'queued write landed', 'tokens removed', 'reload']);
    expect(await repo.keys()).toEqual([]);
    expect(await blobs.list()).toEqual([]);
    expect([...ls.map.keys()]).toEqual(['mivo_telemetry_off', 'other']);
    // A write asked for after the stop never reaches the emptied store.
    await new Promise((r) => setTimeout(r, 0));
    expect(repo.data.has('late')).toBe(false);
    resumeWrites();
    await afterPause.catch(() => {});
    unregister();
  });

  it('waits for the direct writes on their way (a reminder key, the weather cache); one asked for later never lands', async () => {
    const { resumeWrites } = await import('../../shell/store');
    const { setReminderPorts } = await import('../../planner/reminders/ports');
    const { writeKey } = await import('../../planner/reminders/writes');
    const { fetchWeatherLine, forgetWeather, setWeatherPorts } = await import('../../planner/brief/weather');
    const repo = fakeKv({ prefs: {} });
    let release!: () => void;
    const disk = new Promise<void>((r) => (release = r));
    const slow = { ...repo, set: async (k: string, v: unknown) => (await disk, repo.set(k, v)) };
    setReminderPorts({ openRepo: async () => slow });
    const answer = (body: unknown) => new Response(JSON.stringify(body), { headers: { 'content-type': 'application/json' } });
    setWeatherPorts({
      openRepo: async () => slow,
      fetch: async (url) =>
        answer(url.includes('/search') ? { results: [{ name: '上海', latitude: 31.2, longitude: 121.5 }] } : { daily: { weather_code: [2], temperature_2m_max: [12], temperature_2m_min: [3] } }),
    });
    try {
      void writeKey('care', { water: false });
      expect(await fetchWeatherLine('上海')).not.toBe('');
      const reload = vi.fn();
      const clearing = clearAllData({ repo: async () => repo, blobs: () => new MemoryBlobStore(), storage: null, removeTokens: async () => {}, reload });
      await new Promise((r) => setTimeout(r, 0));
      void writeKey('reminderPause', 1);
      release();
      await clearing;
      await new Promise((r) => setTimeout(r, 0));
      expect(reload).toHaveBeenCalledOnce();
      expect(await repo.keys()).toEqual([]);
    } finally {
      resumeWrites();
      setReminderPorts(null);
      setWeatherPorts(null);
      forgetWeather();
    }
  });

  it('a failed clear of the files rejects, empties nothing and lets writes go on', async () => {
    const { SerialWriter } = await import('../../shell/store');
    const repo = fakeKv({ prefs: {} });
    const blobs = new MemoryBlobStore();
    blobs.clear = async () => {
      throw new Error('清附件目录失败: Permission denied');
    };
    const reload = vi.fn();
    await expect(clearAllData({ repo: async () => repo, blobs: () => blobs, storage: null, removeTokens: async () => {}, reload })).rejects.toThrow(
      'Permission denied',
    );
    expect(reload).not.toHaveBeenCalled();
    expect(await repo.keys()).toEqual(['prefs']);
    const writer = new SerialWriter(async () => repo.set('after', 1), '测试');
    await writer.run();
    expect(repo.data.get('after')).toBe(1);
  });

  it('ownLocalKeys picks "mivo:" and "mivo_" keys only', () => {
    expect(ownLocalKeys(storage({ 'mivo:a': '', mivo_b: '', mivox: '', mivo_telemetry_off: '1', 'x:mivo:': '' }))).toEqual(['mivo:a', 'mivo_b']);
  });
});
