// Uncaught errors and unhandled rejections of the page become crash reports.
import { reportCrash } from './telemetry';

const stackOf = (v: unknown): string | undefined =>
  v !== null && typeof v === 'object' && typeof (v as { stack?: unknown }).stack === 'string'
    ? (v as { stack: string }).stack
    : undefined;

const messageOf = (v: unknown): string | undefined =>
  v !== null && typeof v === 'object' && typeof (v as { message?: unknown }).message === 'string'
    ? (v as { message: string }).message || undefined
    : undefined;

let uninstall: (() => void) | null = null;

/** Installs the two listeners once; answers their removal. */
export function installCrashHooks(target: Window = window): () => void {
  if (uninstall) return uninstall;
  const onError = (e: ErrorEvent) => {
    reportCrash('crash', messageOf(e.error) ?? (e.message || 'window.onerror'), stackOf(e.error));
  };
  const onRejection = (e: PromiseRejectionEvent) => {
    const reason: unknown = e.reason;
    const text = reason === undefined || reason === null || reason === '' ? undefined : String(reason);
    reportCrash('crash', messageOf(reason) ?? text ?? 'unhandledrejection', stackOf(reason));
  };
  target.addEventListener('error', onError);
  target.addEventListener('unhandledrejection', onRejection);
  uninstall = () => {
    target.removeEventListener('error', onError);
    target.removeEventListener('unhandledrejection', onRejection);
    uninstall = null;
  };
  return uninstall;
}
