import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

export const MIVO_BIN = resolve(process.env.MIVO_BIN ?? 'build/mivo');

/** A fresh set of XDG folders, so every run starts with empty data and a private keyring. */
export function freshEnv(): NodeJS.ProcessEnv {
  const root = mkdtempSync(join(tmpdir(), 'mivo-e2e-'));
  return {
    ...process.env,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
  };
}

export function requireDisplay(): void {
  if (!process.env.DISPLAY) throw new Error('native end-to-end tests need an X display (run them through scripts/test)');
}
