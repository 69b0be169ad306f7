import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The native build embeds dist/ as it is: one entry document, one script, one style sheet.
export default defineConfig({
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test-support/node-blob.ts'],
  },
});
