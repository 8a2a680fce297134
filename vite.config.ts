import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';

// Build settings reach the page as compile-time constants (see web/shell/build.ts).
const env = process.env;
export default defineConfig({
  root: 'web',
  base: '/',
  plugins: [svelte()],
  define: {
    __BUILD_CHANNEL__: JSON.stringify(env.MIVO_BUILD_CHANNEL ?? 'test'),
    __CLOUD_BASE__: JSON.stringify(env.MIVO_CLOUD_BASE ?? ''),
    __SYNC_FEATURE__: JSON.stringify(env.MIVO_SYNC_FEATURE !== '0'),
    __WEATHER_GEOCODE_BASE__: JSON.stringify(env.MIVO_WEATHER_GEOCODE_BASE ?? 'https://geocoding-api.open-meteo.com'),
    __WEATHER_FORECAST_BASE__: JSON.stringify(env.MIVO_WEATHER_FORECAST_BASE ?? 'https://api.open-meteo.com'),
  },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // The page runs under a CSP without inline scripts: never inline the module preload helper.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: 'es2022',
  },
});
