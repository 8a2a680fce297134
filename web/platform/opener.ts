// Only addresses the system may hand to a browser, mail or phone program leave the app. Anything
// else (file:, javascript:, custom schemes) is refused here as well as by the native opener.

const ALLOWED = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export const OPENER_REFUSED = '只能打开 http、https、mailto 或 tel 地址';

export function isOpenableUrl(url: unknown): url is string {
  if (typeof url !== 'string') return false;
  try {
    return ALLOWED.has(new URL(url).protocol);
  } catch {
    return false;
  }
}
