import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';

export default defineConfig({
  plugins: [svelte()],
  resolve: { conditions: ['browser'] },
  define: {
    __BUILD_CHANNEL__: JSON.stringify('test'),
    __CLOUD_BASE__: JSON.stringify(''),
    __SYNC_FEATURE__: JSON.stringify(true),
    __WEATHER_GEOCODE_BASE__: JSON.stringify('https://geocoding-api.open-meteo.com'),
    __WEATHER_FORECAST_BASE__: JSON.stringify('https://api.open-meteo.com'),
  },
  test: {
    include: ['web/**/*.test.ts', 'tools/**/*.test.ts'],
    environment: 'jsdom',
    setupFiles: ['web/test-setup.ts'],
    env: { TZ: 'Asia/Shanghai' },
  },
});
