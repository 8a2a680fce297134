// The one-line weather forecast of the care settings' city, from the public Open-Meteo geocoding
// and forecast services, kept for an hour in memory and under "weather".
import { WEATHER_FORECAST_BASE, WEATHER_GEOCODE_BASE } from '../../shell/build';
import { gatedWrite, openRepo, type KvRepo } from '../../shell/store';

export interface WeatherCache {
  line: string;
  /** Epoch ms when it was fetched. */
  at: number;
  /** The trimmed city it was fetched for. */
  city: string;
}

export const WEATHER_KEY = 'weather';
export const WEATHER_FRESH_MS = 3_600_000;
export const WEATHER_OFFER_MS = 720 * 60_000;
/** One time-out for both requests of a fetch. */
export const WEATHER_TIMEOUT_MS = 5000;
export const RAIN_PROBABILITY = 50;
export const FORECAST_DAILY = 'weather_code,temperature_2m_max,temperature_2m_min,precipitation_probability_max';

const WORDS: Array<[number[], string]> = [
  [[0], '晴'],
  [[1, 2], '多云'],
  [[3], '阴'],
  [[45, 48], '有雾'],
  [[51, 53, 55, 56, 57], '毛毛雨'],
  [[61, 63, 65, 66, 67], '有雨'],
  [[80, 81, 82], '阵雨'],
  [[71, 73, 75, 77, 85, 86], '有雪'],
  [[95, 96, 99], '雷雨'],
];

/** The word of a WMO weather code; undefined for any other code. */
export function weatherWord(code: unknown): string | undefined {
  return WORDS.find(([codes]) => codes.includes(code as number))?.[1];
}

export interface WeatherPorts {
  fetch: (url: string, init: { signal: AbortSignal }) => Promise<Response>;
  geocodeBase: string;
  forecastBase: string;
  openRepo: () => Promise<KvRepo>;
  now: () => number;
}

const defaults: WeatherPorts = {
  fetch: (url, init) => fetch(url, init),
  geocodeBase: WEATHER_GEOCODE_BASE,
  forecastBase: WEATHER_FORECAST_BASE,
  openRepo,
  now: () => Date.now(),
};
let ports: WeatherPorts = defaults;

/** Replaces some of the services and clocks (tests); null puts the build's back. */
export function setWeatherPorts(next: Partial<WeatherPorts> | null): void {
  ports = next ? { ...defaults, ...next } : defaults;
}

let memory: WeatherCache | null = null;
// The city last asked for. A change of city forgets the other city's line at once, and a reply
// for a city no longer wanted is not kept: the brief must never show the previous city's weather.
let wanted = '';

/** The line in memory while it is younger than 12 hours; with a city, only a line for that city. */
export function cachedWeatherLine(city?: string): string {
  if (!memory || ports.now() - memory.at >= WEATHER_OFFER_MS) return '';
  if (city !== undefined && memory.city !== city.trim()) return '';
  return memory.line;
}

/** Forgets the line in memory (tests, and a start over). */
export function forgetWeather(): void {
  memory = null;
  wanted = '';
}

function isCache(v: unknown): v is WeatherCache {
  const c = v as WeatherCache | null;
  return !!c && typeof c.line === 'string' && typeof c.at === 'number' && typeof c.city === 'string';
}

const fresh = (c: WeatherCache, city: string) => c.city === city && ports.now() - c.at < WEATHER_FRESH_MS;

async function readStored(): Promise<WeatherCache | null> {
  try {
    const stored = await (await ports.openRepo()).get<unknown>(WEATHER_KEY);
    return isCache(stored) ? stored : null;
  } catch {
    return null;
  }
}

const base = (b: string) => (b.endsWith('/') ? b.slice(0, -1) : b);
const query = (params: Record<string, string | number>) =>
  Object.entries(params)
    .map(([k, v]) => `${k}=${encodeURIComponent(String(v))}`)
    .join('&');

async function getJson(url: string, signal: AbortSignal): Promise<unknown> {
  const res = await ports.fetch(url, { signal });
  if (!res.ok) throw new Error(`HTTP ${res.status}`);
  return res.json();
}

const first = (list: unknown): unknown => (Array.isArray(list) ? list[0] : undefined);

/** The line for the city, or "" when there is none (no place found, no forecast). */
async function lookUp(city: string, signal: AbortSignal): Promise<string> {
  const geo = (await getJson(
    `${base(ports.geocodeBase)}/v1/search?${query({ name: city, count: 1, language: 'zh' })}`,
    signal,
  )) as { results?: unknown } | null;
  const place = first(geo?.results) as { latitude?: unknown; longitude?: unknown } | undefined;
  if (!place || typeof place.latitude !== 'number' || typeof place.longitude !== 'number') return '';
  const forecast = (await getJson(
    `${base(ports.forecastBase)}/v1/forecast?${query({
      latitude: place.latitude,
      longitude: place.longitude,
      daily: FORECAST_DAILY,
      timezone: 'auto',
      forecast_days: 1,
    })}`,
    signal,
  )) as { daily?: Record<string, unknown> } | null;
  const daily = forecast?.daily ?? {};
  const max = first(daily.temperature_2m_max);
  const min = first(daily.temperature_2m_min);
  // Without both temperatures there is nothing honest to say.
  if (typeof max !== 'number' || typeof min !== 'number') return '';
  const word = weatherWord(first(daily.weather_code)) ?? '天气';
  const probability = first(daily.precipitation_probability_max);
  const rain = typeof probability === 'number' && probability >= RAIN_PROBABILITY;
  return `${city}今天${word} ${Math.round(min)}–${Math.round(max)}°C${rain ? ',出门记得带伞' : ''}`;
}

/** The weather line of the city: from memory or "weather" within the hour, else fetched; "" on any failure. */
export async function fetchWeatherLine(city: string): Promise<string> {
  const trimmed = String(city ?? '').trim();
  wanted = trimmed;
  if (memory && memory.city !== trimmed) memory = null;
  if (!trimmed) return '';
  if (memory && fresh(memory, trimmed)) return memory.line;

  const stored = await readStored();
  if (stored && fresh(stored, trimmed)) {
    if (wanted === trimmed) memory = stored;
    return stored.line;
  }

  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), WEATHER_TIMEOUT_MS);
  let line: string;
  try {
    line = await lookUp(trimmed, abort.signal);
  } catch {
    return '';
  } finally {
    clearTimeout(timer);
  }
  if (!line) return '';
  if (wanted === trimmed) {
    const kept: WeatherCache = { line, at: ports.now(), city: trimmed };
    memory = kept;
    void gatedWrite(async () => (await ports.openRepo()).set(WEATHER_KEY, kept)).catch((err) => console.warn('[weather] 天气缓存没写进去', err));
  }
  return line;
}
