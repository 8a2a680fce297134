// The whole app built into a folder of its own, with a handle on its schedule store
// (`window.mivoTest.useSchedule`) and the remembered facts (`window.mivoTest.memory`) for flows that
// need to add or read items directly.
import { readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build, type Plugin } from 'vite';

const ENTRY = 'virtual:app-page';
const MAIN = resolve('web/main.ts');
const STORE = resolve('web/planner/store/index.ts');
const MEMORY = resolve('web/assistant/memory/index.ts');

function appPage(): Plugin {
  return {
    name: 'app-page',
    resolveId: (id) => (id === ENTRY ? '\0' + ENTRY : null),
    load: (id) =>
      id === '\0' + ENTRY
        ? `import ${JSON.stringify(MAIN)};
           import { useSchedule } from ${JSON.stringify(STORE)};
           import { MemoryStore } from ${JSON.stringify(MEMORY)};
           window.mivoTest = { useSchedule, memory: MemoryStore };`
        : null,
  };
}

export async function buildAppPage(out: string, define: Record<string, string>): Promise<void> {
  await build({
    configFile: false,
    logLevel: 'silent',
    root: resolve('web'),
    plugins: [svelte(), appPage()],
    resolve: { conditions: ['browser'] },
    define,
    build: { outDir: out, emptyOutDir: true, modulePreload: { polyfill: false }, target: 'es2022', rollupOptions: { input: ENTRY, output: { entryFileNames: 'page.js' } } },
  });
  // The styles come out as separate sheets, linked here as the app's own page does.
  const sheets = readdirSync(join(out, 'assets')).filter((f) => f.endsWith('.css'));
  const links = sheets.map((f) => `<link rel="stylesheet" href="/assets/${f}">`).join('');
  writeFileSync(
    join(out, 'index.html'),
    `<!doctype html><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1, viewport-fit=cover"><link rel="icon" href="data:,">${links}<div id="root"></div><script type="module" src="/page.js"></script>`,
  );
}
