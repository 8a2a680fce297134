// @vitest-environment node
// The weather line against a loopback stand-in of both services; never the real hosts.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { KvRepo } from '../../shell/store';
import {
  FORECAST_DAILY,
  WEATHER_KEY,
  cachedWeatherLine,
  fetchWeatherLine,
  forgetWeather,
  setWeatherPorts,
  weatherWord,
  type WeatherCache,
} from './weather';

type Handler = (url: URL, res: ServerResponse) => void;
const json = (res: ServerResponse, body: unknown, status = 200) => {
  res.writeHead(status, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body));
};

let server: Server;
let base = '';
let requests: URL[] = [];
let geocode: Handler;
let forecast: Handler;

const PLACE = { results: [{ name: '上海', latitude: 31.22, longitude: 121.46 }] };
const daily = (over: Record<string, unknown> = {}) => ({
  daily: {
    weather_code: [2],
    temperature_2m_max: [11.6],
    temperature_2m_min: [3.4],
    precipitation_probability_max: [60],
    ...over,
  },
});

beforeAll(async () => {
  server = createServer((req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    requests.push(url);
    if (url.pathname === '/geo/v1/search') geocode(url, res);
    else if (url.pathname === '/fc/v1/forecast') forecast(url, res);
    else json(res, { error: true }, 404);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

let clock = 0;
let kv: Map<string, unknown>;
let kvWrites: string[];
const repo: KvRepo = {
  get: async <T>(key: string) => (kv.has(key) ? (structuredClone(kv.get(key)) as T) : null),
  set: async (key, value) => {
    kvWrites.push(key);
    kv.set(key, structuredClone(value));
  },
  setJson: async (key, json) => repo.set(key, JSON.parse(new TextDecoder().decode(json))),
  clear: async () => kv.clear(),
  keys: async () => [...kv.keys()],
};

beforeEach(() => {
  clock = new Date('2026-03-10T07:00:00+08:00').getTime();
  kv = new Map();
  kvWrites = [];
  requests = [];
  geocode = (_, res) => json(res, PLACE);
  forecast = (_, res) => json(res, daily());
  forgetWeather();
  setWeatherPorts({ geocodeBase: `${base}/geo`, forecastBase: `${base}/fc/`, openRepo: async () => repo, now: () => clock });
});
afterEach(() => setWeatherPorts(null));

const LINE = '上海今天多云 3–12°C,出门记得带伞';
const MIN = 60_000;

describe('fetchWeatherLine', () => {
  it('looks the trimmed city up, asks for the day forecast with the fixed parameters, and keeps the line', async () => {
    expect(await fetchWeatherLine('  上海 ')).toBe(LINE);
    expect(requests.map((u) => u.pathname)).toEqual(['/geo/v1/search', '/fc/v1/forecast']);
    const [geo, fc] = requests;
    expect(Object.fromEntries(geo.searchParams)).toEqual({ name: '上海', count: '1', language: 'zh' });
    expect(Object.fromEntries(fc.searchParams)).toEqual({
      latitude: '31.22',
      longitude: '121.46',
      daily: FORECAST_DAILY,
      timezone: 'auto',
      forecast_days: '1',
    });
    await vi.waitFor(() => expect(kvWrites).toEqual([WEATHER_KEY]));
    expect(kv.get(WEATHER_KEY)).toEqual({ line: LINE, at: clock, city: '上海' } satisfies WeatherCache);
    expect(cachedWeatherLine()).toBe(LINE);
  });

  it('answers from memory within the hour, and asks again after it', async () => {
    await fetchWeatherLine('上海');
    clock += 59 * MIN;
    expect(await fetchWeatherLine('上海 ')).toBe(LINE);
    expect(requests).toHaveLength(2);
    clock += MIN;
    forecast = (_, res) => json(res, daily({ weather_code: [0], precipitation_probability_max: [10] }));
    expect(await fetchWeatherLine('上海')).toBe('上海今天晴 3–12°C');
    expect(requests).toHaveLength(4);
  });

  it('takes a stored line of the same city younger than an hour, and only that', async () => {
    kv.set(WEATHER_KEY, { line: '上海今天阴 1–5°C', at: clock - 30 * MIN, city: '上海' });
    expect(await fetchWeatherLine('上海')).toBe('上海今天阴 1–5°C');
    expect(requests).toHaveLength(0);
    expect(cachedWeatherLine()).toBe('上海今天阴 1–5°C');

    forgetWeather();
    kv.set(WEATHER_KEY, { line: '上海今天阴 1–5°C', at: clock - 61 * MIN, city: '上海' });
    expect(await fetchWeatherLine('上海')).toBe(LINE);
    forgetWeather();
    kv.set(WEATHER_KEY, { line: '北京今天阴 1–5°C', at: clock, city: '北京' });
    requests = [];
    expect(await fetchWeatherLine('上海')).toBe(LINE);
    expect(requests).toHaveLength(2);
  });

  it('a geocoding answer without results yields "" and nothing is cached', async () => {
    geocode = (_, res) => json(res, { generationtime_ms: 0.1 });
    expect(await fetchWeatherLine('不存在的城')).toBe('');
    expect(requests).toHaveLength(1);
    expect(cachedWeatherLine()).toBe('');
    await new Promise((r) => setTimeout(r, 20));
    expect(kvWrites).toEqual([]);
  });

  it.each<[string, Handler | null, Handler | null]>([
    ['a failing geocoder', (_, res) => json(res, 'down', 500), null],
    ['a reply that is not JSON', null, (_, res) => (res.writeHead(200), res.end('<html>'))],
    ['no maximum temperatures', null, (_, res) => json(res, daily({ temperature_2m_max: [] }))],
    ['no daily part', null, (_, res) => json(res, {})],
    ['no minimum temperatures', null, (_, res) => json(res, daily({ temperature_2m_min: undefined }))],
  ])('%s yields "" and leaves the line in memory as it was', async (_, geo, fc) => {
    await fetchWeatherLine('上海');
    clock += 61 * MIN;
    if (geo) geocode = geo;
    if (fc) forecast = fc;
    expect(await fetchWeatherLine('上海')).toBe('');
    expect(cachedWeatherLine()).toBe(LINE);
  });

  it('a refused connection yields ""', async () => {
    setWeatherPorts({ geocodeBase: 'http://127.0.0.1:1', forecastBase: base, openRepo: async () => repo, now: () => clock });
    expect(await fetchWeatherLine('上海')).toBe('');
  });

  it.each([
    [undefined, 50, '上海今天天气 3–12°C,出门记得带伞'],
    [3, 49, '上海今天阴 3–12°C'],
    [95, undefined, '上海今天雷雨 3–12°C'],
    [4, 100, '上海今天天气 3–12°C,出门记得带伞'],
  ])('code %s with rain probability %s reads "%s"', async (code, probability, line) => {
    forecast = (_, res) =>
      json(res, daily({ weather_code: code === undefined ? [] : [code], precipitation_probability_max: probability === undefined ? undefined : [probability] }));
    expect(await fetchWeatherLine('上海')).toBe(line);
  });

  it('rounds temperatures below zero', async () => {
    forecast = (_, res) => json(res, daily({ temperature_2m_min: [-7.6], temperature_2m_max: [-0.4], precipitation_probability_max: [0], weather_code: [71] }));
    expect(await fetchWeatherLine('哈尔滨')).toBe('哈尔滨今天有雪 -8–0°C');
  });
});

describe('city changes', () => {
  it('an empty city forgets the line', async () => {
    await fetchWeatherLine('上海');
    expect(await fetchWeatherLine('   ')).toBe('');
    expect(cachedWeatherLine()).toBe('');
  });

  it('after a change of city the previous city’s line is never offered, even when the new fetch fails', async () => {
    await fetchWeatherLine('上海');
    geocode = (_, res) => json(res, 'down', 500);
    expect(await fetchWeatherLine('北京')).toBe('');
    expect(cachedWeatherLine()).toBe('');
    expect(cachedWeatherLine('上海')).toBe('');
  });

  it('a reply for a city no longer wanted is not kept', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    geocode = (url, res) => {
      if (url.searchParams.get('name') === '上海') void held.then(() => json(res, PLACE));
      else json(res, { results: [] });
    };
    const slow = fetchWeatherLine('上海');
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    expect(await fetchWeatherLine('北京')).toBe('');
    release();
    expect(await slow).toBe(LINE);
    expect(cachedWeatherLine()).toBe('');
    expect(kvWrites).toEqual([]);
  });

  it('with a city, cachedWeatherLine offers only that city’s line', async () => {
    await fetchWeatherLine('上海');
    expect(cachedWeatherLine('上海 ')).toBe(LINE);
    expect(cachedWeatherLine('北京')).toBe('');
  });
});

describe('cachedWeatherLine', () => {
  it('offers the line up to 12 hours after it was fetched', async () => {
    expect(cachedWeatherLine()).toBe('');
    await fetchWeatherLine('上海');
    clock += 720 * MIN - 1;
    expect(cachedWeatherLine()).toBe(LINE);
    clock += 1;
    expect(cachedWeatherLine()).toBe('');
  });
});

describe('time-out', () => {
  it('one 5 s time-out covers both requests', async () => {
    vi.useFakeTimers();
    try {
      const aborted: number[] = [];
      const start = Date.now();
      const answerAfter = (ms: number, body: unknown, signal: AbortSignal) =>
        new Promise<Response>((resolve, reject) => {
          let answered = false;
          const t = setTimeout(() => {
            answered = true;
            resolve(new Response(JSON.stringify(body)));
          }, ms);
          signal.addEventListener('abort', () => {
            if (answered) return;
            clearTimeout(t);
            aborted.push(Date.now() - start);
            reject(new Error('aborted'));
          });
        });
      setWeatherPorts({
        geocodeBase: 'http://geo.invalid',
        forecastBase: 'http://fc.invalid',
        openRepo: async () => repo,
        now: () => clock,
        fetch: (url, { signal }) => answerAfter(3000, url.includes('/v1/search') ? PLACE : daily(), signal),
      });
      const line = fetchWeatherLine('上海');
      await vi.advanceTimersByTimeAsync(5000);
      expect(await line).toBe('');
      // The geocoder answered at 3 s; the forecast, due at 6 s, is cut at 5 s from the start.
      expect(aborted).toEqual([5000]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('weatherWord', () => {
  it.each([
    [[0], '晴'],
    [[1, 2], '多云'],
    [[3], '阴'],
    [[45, 48], '有雾'],
    [[51, 53, 55, 56, 57], '毛毛雨'],
    [[61, 63, 65, 66, 67], '有雨'],
    [[80, 81, 82], '阵雨'],
    [[71, 73, 75, 77, 85, 86], '有雪'],
    [[95, 96, 99], '雷雨'],
    [[4, 50, 62, 100, -1, null, '0'], undefined],
  ])('%j → %s', (codes, word) => {
    for (const code of codes) expect(weatherWord(code)).toBe(word);
  });
});
