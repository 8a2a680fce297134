// @vitest-environment node
// The front end's folders are layers, and imports run one way only:
//   main.ts → app/ → the subsystems (planner, assistant, account) → shell/ → platform/.
// The subsystems may use one another; nothing imports the layer above it. Files at the top of web/
// other than main.ts (test set-up, the test clock) serve every layer.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const WEB = dirname(fileURLToPath(import.meta.url));

const RANK: Record<string, number> = { platform: 0, shell: 1, planner: 2, assistant: 2, account: 2, app: 3 };

/** The layer a path under web/ belongs to; null for the shared files at the top of web/. */
function layerOf(path: string): { name: string; rank: number } | null {
  const parts = relative(WEB, path).split(sep);
  if (parts.length === 1) return parts[0].startsWith('main.') ? { name: 'main.ts', rank: 4 } : null;
  const rank = RANK[parts[0]];
  if (rank === undefined) throw new Error(`web/${parts[0]}/ is in no layer: give it a rank in layers.test.ts`);
  return { name: parts[0], rank };
}

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) sources(path, out);
    else if (/\.(ts|svelte)$/.test(name)) out.push(path);
  }
  return out;
}

/** Every relative specifier a file names (static and dynamic imports, re-exports, mocks, URLs). */
function specifiers(text: string): string[] {
  return [...text.matchAll(/(['"`])(\.\.?\/[^'"`\n]*)\1/g)].map((m) => m[2]);
}

/** "from → to" for every import that reaches a higher layer. */
function upwardImports(files: { path: string; text: string }[]): string[] {
  const found: string[] = [];
  for (const { path, text } of files) {
    const from = layerOf(path);
    if (!from) continue;
    for (const spec of specifiers(text)) {
      const target = resolve(dirname(path), spec);
      if (!target.startsWith(WEB + sep)) continue;
      const to = layerOf(target);
      if (to && to.rank > from.rank) found.push(`${relative(WEB, path)} → ${spec} (${from.name} imports ${to.name})`);
    }
  }
  return found;
}

describe('the layers of web/', () => {
  it('no module imports from a layer above its own', () => {
    const files = sources(WEB).map((path) => ({ path, text: readFileSync(path, 'utf8') }));
    expect(files.length).toBeGreaterThan(100);
    expect(upwardImports(files)).toEqual([]);
  });

  it.each([
    ['shell/prefs/x.ts', "import { startSteps } from '../../app/startSteps';", 'shell imports app'],
    ['platform/x.ts', "import { CLOUD_BASE } from '../shell/build';", 'platform imports shell'],
    ['shell/ui/X.svelte', "const m = await import('../../planner/store');", 'shell imports planner'],
    ['planner/x.test.ts', "vi.mock('../app/root/listeners', () => ({}));", 'planner imports app'],
    ['account/x.ts', "export { a } from '../app/links/railLink';", 'account imports app'],
  ])('sees an upward import in %s', (file, text, what) => {
    const [found] = upwardImports([{ path: join(WEB, file), text }]);
    expect(found).toContain(what);
  });

  it.each([
    ['app/x.ts', "import { useSchedule } from '../planner/store';"],
    ['assistant/x.ts', "import { AuthStore } from '../account/authStore';"],
    ['planner/x.ts', "import { platform } from '../platform/platform';"],
    ['shell/x.test.ts', "import { setClock } from '../testClock';"],
    ['planner/x.test.ts', "import { start } from '../../tools/fake-cloud/server.mjs';"],
  ])('lets %s import downward, sideways or outside web/', (file, text) => {
    expect(upwardImports([{ path: join(WEB, file), text }])).toEqual([]);
  });
});
