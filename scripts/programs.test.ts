// @vitest-environment node
// scripts/programs names every program the suites start (scripts/setup installs from it), and
// scripts/check-programs, run before the suites, names what is missing.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const ROOT = fileURLToPath(new URL('..', import.meta.url));

const listed = readFileSync(join(ROOT, 'scripts/programs'), 'utf8')
  .split('\n')
  .filter((l) => l.trim() && !l.trim().startsWith('#'))
  .map((l) => l.trim().split(/\s+/));

// Tools of Debian's essential packages, on every system (the list says so too).
const ESSENTIAL = new Set(['sh', 'bash', 'getconf']);

function* files(dir: string): Generator<string> {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.name === 'node_modules' || e.name.startsWith('.')) continue;
    const path = join(dir, e.name);
    if (e.isDirectory()) yield* files(path);
    else yield path;
  }
}

/** The programs a source file starts by a literal name: [program, file]. */
function started(): Array<[string, string]> {
  const found: Array<[string, string]> = [];
  const scripts = /\b(?:spawn|spawnSync|execFile|execFileSync|run|tool|x)\(\s*'([^']+)'/g;
  const native = /(?:std::system\(|\brun\(|argv\[\] = \{)\s*"([^" ]+)/g;
  for (const top of ['e2e', 'bench', 'web', 'tools', 'tests/native']) {
    for (const path of files(join(ROOT, top))) {
      const text = readFileSync(path, 'utf8');
      const file = relative(ROOT, path);
      // Only files that start processes: elsewhere run('…') is something else.
      if (/\.(ts|mjs)$/.test(path) && text.includes('node:child_process')) for (const m of text.matchAll(scripts)) found.push([m[1], file]);
      if (path.endsWith('.cpp')) for (const m of text.matchAll(native)) found.push([m[1], file]);
    }
  }
  return found;
}

describe('the list of programs the suites start', () => {
  it('names every program a test, fixture or benchmark starts by name', () => {
    const names = new Set(listed.flatMap(([what]) => [what, basename(what)]));
    const found = started();
    // The scan itself works: it sees programs started in each way the suites start them.
    expect(found.map(([p]) => p)).toEqual(expect.arrayContaining(['xdotool', 'dunstctl', 'WebKitWebDriver', 'gnome-keyring-daemon', 'minisign', 'unzip']));
    const unlisted = found.filter(([p]) => !names.has(p) && !names.has(basename(p)) && !ESSENTIAL.has(basename(p)));
    expect(unlisted).toEqual([]);
  });

  it('names for each the Debian package that brings it, or one that package depends on', () => {
    // Asked of dpkg where the program is installed: a wrong name would install nothing useful on a fresh machine.
    const typelibs = readdirSync('/usr/lib').map((d) => join('/usr/lib', d, 'girepository-1.0')).filter(existsSync);
    const python = (what: string) => spawnSync('/usr/bin/python3', ['-c', `import importlib.util as u; print(u.find_spec('${what}').origin)`], { encoding: 'utf8' }).stdout.trim();
    const where = (what: string) => {
      if (what.startsWith('gi:')) return typelibs.map((d) => join(d, `${what.slice(3)}.typelib`)).find(existsSync);
      if (what.startsWith('python3:')) return python(what.slice(8));
      return what.startsWith('/') ? what : ['/usr/bin', '/usr/sbin'].map((d) => join(d, what)).find(existsSync);
    };
    const paths = listed.map(([what]) => [what, where(what)]);
    expect(paths.filter(([, path]) => !path)).toEqual([]);
    // One dpkg call for all: "package[:arch]: path" for each.
    const owners = new Map(
      spawnSync('dpkg', ['-S', ...paths.map(([, p]) => p!)], { encoding: 'utf8' })
        .stdout.split('\n')
        .filter((l) => l && !l.startsWith('diversion'))
        .map((l) => [l.slice(l.indexOf(': ') + 2), l.slice(0, l.indexOf(': ')).split(':')[0]]),
    );
    const dependsOn = (pkg: string) =>
      spawnSync('dpkg-query', ['-W', '-f=${Pre-Depends}, ${Depends}', pkg], { encoding: 'utf8' }).stdout.split(/[,|]/).map((d) => d.trim().split(/[\s:]/)[0]);
    const wrong = listed
      .map(([what, pkg], i) => [what, pkg, owners.get(paths[i][1]!)])
      .filter(([, pkg, by]) => by !== pkg && !dependsOn(pkg).includes(by!));
    expect(wrong).toEqual([]);
  });

  it('gives each entry a package and what starts it', () => {
    expect(listed.filter((fields) => fields.length < 3)).toEqual([]);
    expect(listed.map(([what]) => what).filter((w, i, all) => all.indexOf(w) !== i)).toEqual([]);
  });
});

describe('scripts/check-programs', () => {
  const check = (list: string) => {
    const file = join(mkdtempSync(join(tmpdir(), 'mivo-programs-')), 'programs');
    writeFileSync(file, list);
    return spawnSync(join(ROOT, 'scripts/check-programs'), [file], { encoding: 'utf8' });
  };

  it('passes a list that is all here', () => {
    const r = check('# a comment\n\nsh  dash  a test\n/bin/sh  dash  a test\npython3:json  python3  a fixture\ngi:GLib-2.0  gir1.2-glib-2.0  a fixture\n');
    expect([r.status, r.stderr]).toEqual([0, '']);
  });

  it('names each missing program, module and library with its package and user, and fails', () => {
    const r = check(
      [
        'sh                        dash              a test',
        'no-such-program-mivo      pkg-one           e2e/native/x.ts',
        '/nonexistent/mivo-tool    pkg-two           bench/run',
        'python3:json              python3           a fixture',
        'python3:no_such_mivo_mod  python3-nothing   web/a.test.ts',
        'gi:NoSuchMivo-1.0         gir1.2-nothing    e2e/native/fixtures/y.py',
      ].join('\n'),
    );
    expect(r.status).toBe(1);
    const lines = r.stderr.trim().split('\n');
    expect(lines[0]).toMatch(/Missing programs/);
    expect(lines.slice(1).map((l) => l.trim()).sort()).toEqual([
      '/nonexistent/mivo-tool: Debian package pkg-two (started by bench/run)',
      'gi:NoSuchMivo-1.0: Debian package gir1.2-nothing (started by e2e/native/fixtures/y.py)',
      'no-such-program-mivo: Debian package pkg-one (started by e2e/native/x.ts)',
      'python3:no_such_mivo_mod: Debian package python3-nothing (started by web/a.test.ts)',
    ]);
  });
});

describe('scripts/setup', () => {
  it('installs the package of every listed program', () => {
    // Setup reads the list's second column itself; run that reading as setup does.
    const setup = readFileSync(join(ROOT, 'scripts/setup'), 'utf8');
    const reading = /^mapfile -t PROGRAM_PACKAGES < <\((.*)\)$/m.exec(setup)?.[1];
    expect(reading).toBeDefined();
    expect(setup).toMatch(/APT_PACKAGES\+=\("\$\{PROGRAM_PACKAGES\[@\]\}"\)/);
    const r = spawnSync('bash', ['-c', reading!], { cwd: ROOT, encoding: 'utf8' });
    expect(r.stdout.trim().split('\n').sort()).toEqual([...new Set(listed.map(([, pkg]) => pkg))].sort());
  });
});
