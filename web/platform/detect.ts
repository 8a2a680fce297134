import { nativeBridge } from './bridge';

export type DetectedPlatform = string | undefined;

/** The platform the shell announces, else a guess from the user agent for phones; else nothing. */
export function detectPlatform(): DetectedPlatform {
  try {
    const announced = nativeBridge()?.platform;
    if (typeof announced === 'string' && announced) return announced;
    const ua = typeof navigator === 'undefined' ? '' : navigator.userAgent;
    if (/android/i.test(ua)) return 'android';
    if (/iPhone|iPad|iPod/.test(ua)) return 'ios';
    return undefined;
  } catch {
    return undefined;
  }
}

export function isMobilePlatform(): boolean {
  const p = detectPlatform();
  return p === 'ios' || p === 'android';
}
