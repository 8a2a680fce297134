import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { buildDefines, settingsFromEnv } from './build-settings.ts';

export default defineConfig({
  root: 'web',
  base: '/',
  plugins: [svelte()],
  define: buildDefines({}, settingsFromEnv(process.env)),
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The page runs under a CSP without inline scripts: never inline the module preload helper.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
});
