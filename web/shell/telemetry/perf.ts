// UI latency samples, kept in memory for the settings' summary line and tracked as events.
import { track } from './telemetry';

export type PerfKind = 'view' | 'todo_toggle' | 'first_token';
export interface PerfSample {
  kind: PerfKind;
  ms: number;
}

export const MAX_PERF_SAMPLES = 50;
export const PERF_P90_MIN_SAMPLES = 20;
const SUMMARY_PARTS: Array<[string, PerfKind]> = [
  ['切页', 'view'],
  ['勾待办', 'todo_toggle'],
  ['首字', 'first_token'],
];

/** The same measurements in words a user reads: what was timed, and a typical and a slow figure. */
const USER_PARTS: Array<[string, PerfKind]> = [
  ['切换页面', 'view'],
  ['勾掉待办', 'todo_toggle'],
  ['回复出第一个字', 'first_token'],
];

/** 120 → "0.12 秒", 1340 → "1.3 秒": seconds, as people say them. */
export function secondsText(ms: number): string {
  if (ms < 10) return '不到 0.01 秒';
  const s = ms / 1000;
  const digits = s < 1 ? 2 : 1;
  return `${Number(s.toFixed(digits))} 秒`;
}

export class PerfMonitor {
  readonly samples: PerfSample[] = [];
  readonly dropped: Record<PerfKind, number> = { view: 0, todo_toggle: 0, first_token: 0 };
  visibilityChanges = 0;

  record(kind: PerfKind, ms: number): void {
    this.samples.push({ kind, ms: Math.round(ms) });
    if (this.samples.length > MAX_PERF_SAMPLES) this.samples.shift();
  }

  drop(kind: PerfKind): void {
    this.dropped[kind] += 1;
  }

  values(kind: PerfKind): number[] {
    return this.samples.filter((s) => s.kind === kind).map((s) => s.ms);
  }

  /** Nearest rank: the smallest value with at least p percent of the samples at or below it. */
  percentile(kind: PerfKind, p: number): number | null {
    const sorted = this.values(kind).sort((a, b) => a - b);
    const n = sorted.length;
    if (n === 0) return null;
    // p × n first: p / 100 × n drifts above whole ranks in floating point (0.7 × 10 = 7.000000000000001).
    const rank = Math.min(n, Math.max(1, Math.ceil((p * n) / 100)));
    return sorted[rank - 1];
  }

  summary(): string {
    return SUMMARY_PARTS.map(([label, kind]) => {
      const n = this.values(kind).length;
      const d = this.dropped[kind];
      const suffix = d > 0 ? `,另丢弃 ${d} 次(窗口当时没在绘制)` : '';
      if (n === 0) return `${label} 还没量到${suffix}`;
      const p50 = this.percentile(kind, 50);
      if (n >= PERF_P90_MIN_SAMPLES)
        return `${label} P50 ${p50}ms · P90 ${this.percentile(kind, 90)}ms(${n} 次${suffix})`;
      return `${label} P50 ${p50}ms(${n} 次,不足 ${PERF_P90_MIN_SAMPLES} 次不出 P90${suffix})`;
    }).join(' / ');
  }

  /**
   * For the about page: "切换页面一般 0.12 秒" per kind, with the slow case once enough samples
   * tell it, and "还没量过" before any; sample counts and percentile names stay in `summary`.
   */
  userSummary(): string {
    return USER_PARTS.map(([label, kind]) => {
      const n = this.values(kind).length;
      if (n === 0) return `${label}还没量过`;
      const typical = `${label}一般 ${secondsText(this.percentile(kind, 50)!)}`;
      return n >= PERF_P90_MIN_SAMPLES ? `${typical},慢时 ${secondsText(this.percentile(kind, 90)!)}` : typical;
    }).join(';');
  }
}

/** This window's monitor; it starts empty with every page. */
export const perfMonitor = new PerfMonitor();

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    perfMonitor.visibilityChanges += 1;
  });
}

export function recordPerf(kind: PerfKind, ms: number, options: { report?: boolean } = {}): void {
  perfMonitor.record(kind, ms);
  if (options.report !== false) track('perf_ui', { kind, ms: Math.round(ms) });
}

const pageHidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';

/**
 * Measures from `start` to the second animation frame after the call, i.e. until the change has been
 * painted. Frames of a hidden page are throttled, so such measurements are counted as dropped.
 */
export function measurePerf(kind: PerfKind, start: number = performance.now()): void {
  const raf = globalThis.requestAnimationFrame;
  if (typeof raf !== 'function') return;
  const changes = perfMonitor.visibilityChanges;
  const hiddenAtStart = pageHidden();
  raf(() =>
    raf(() => {
      if (hiddenAtStart || pageHidden() || perfMonitor.visibilityChanges !== changes) {
        perfMonitor.drop(kind);
        return;
      }
      recordPerf(kind, performance.now() - start);
    }),
  );
}

export const perfPercentile = (kind: PerfKind, p: number): number | null => perfMonitor.percentile(kind, p);
export const perfSummary = (): string => perfMonitor.summary();
export const perfUserSummary = (): string => perfMonitor.userSummary();
