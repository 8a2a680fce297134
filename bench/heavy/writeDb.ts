// Puts a profile where the executable reads it: each key one row of the `kv` table of
// `$XDG_DATA_HOME/app.mivo.desktop/mivo.db` (mode 600, as the app keeps it), the attachment files in
// the folder beside it. Python's sqlite3 writes the file; the schema is the app's own.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { SCHEMA } from '../../web/shell/store/sqlite.repo';
import type { Profile } from './profile';

export const APP_FOLDER = 'app.mivo.desktop';

const WRITE = `
import json, sqlite3, sys
job = json.load(sys.stdin)
db = sqlite3.connect(job["path"])
db.executescript(job["schema"])
db.executemany("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)", job["rows"])
db.commit()
db.close()
`;

/** The app's data folder under `dataHome`. */
export const dataFolder = (dataHome: string) => join(dataHome, APP_FOLDER);
export const databasePath = (dataHome: string) => join(dataFolder(dataHome), 'mivo.db');

/** Writes the profile into a new database under `dataHome`; returns the database's path. */
export function writeProfile(dataHome: string, profile: Profile): string {
  const folder = dataFolder(dataHome);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const path = databasePath(dataHome);
  const rows = [...profile.kv].map(([key, value]) => [key, JSON.stringify(value)]);
  const r = spawnSync('/usr/bin/python3', ['-c', WRITE], { input: JSON.stringify({ path, schema: SCHEMA, rows }), encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`writing ${path} failed: ${r.stderr || r.error}`);
  chmodSync(path, 0o600);
  if (profile.files.size) {
    const files = join(folder, 'attachments');
    mkdirSync(files, { recursive: true, mode: 0o700 });
    for (const [id, text] of profile.files) writeFileSync(join(files, id), text, { mode: 0o600 });
  }
  return path;
}

const READ = `
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
row = db.execute("SELECT value FROM kv WHERE key = ?", (sys.argv[2],)).fetchone()
sys.stdout.write("null" if row is None else row[0])
`;

/** The stored value of one key, read from the file as it is on disk (null when there is no row). */
export function readStored<T = unknown>(path: string, key: string): T | null {
  const r = spawnSync('/usr/bin/python3', ['-c', READ, path, key], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`reading ${key} from ${path} failed: ${r.stderr || r.error}`);
  return JSON.parse(r.stdout) as T;
}

const WATCH = `
import sqlite3, sys, time
path, key, rid = sys.argv[1], sys.argv[2], sys.argv[3]
needle = '{"id":"%s",' % rid
print("ready", flush=True)
while True:
    try:
        db = sqlite3.connect(path, timeout=5)
        row = db.execute("SELECT value FROM kv WHERE key = ?", (key,)).fetchone()
        db.close()
    except sqlite3.Error:
        row = None
    if row is not None:
        at = row[0].find(needle)
        done = row[0].find('"done":', at) if at >= 0 else -1
        if done >= 0 and row[0].startswith("true", done + 7):
            print(int(time.time() * 1000), flush=True)
            break
    time.sleep(0.02)
`;

/**
 * Watches the file for the to-do `id` stored as done (its members in the order the app writes them:
 * `done` is the first member of that name after its id). Resolves, once it is ready to look, with a
 * promise of the wall-clock time it was first seen.
 */
export async function watchDone(path: string, id: string): Promise<{ seen: Promise<number>; stop(): void }> {
  const child = spawn('/usr/bin/python3', ['-c', WATCH, path, 'todos', id], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  let onReady!: () => void;
  const ready = new Promise<void>((r) => (onReady = r));
  const seen = new Promise<number>((resolve, reject) => {
    child.stdout.on('data', (d: Buffer) => {
      out += d.toString();
      const lines = out.split('\n');
      if (lines[0] === 'ready') onReady();
      if (lines.length > 2) resolve(Number(lines[1]));
    });
    child.once('exit', (code) => (code === 0 ? undefined : reject(new Error(`the watcher of ${id} ended (${code})`))));
  });
  seen.catch(() => {});
  await ready;
  return { seen, stop: () => child.kill() };
}
