import { defineConfig } from 'vitest/config';

// Drives the built page in Debian's Chromium. Files run one after another: each starts its own
// browser, and two at once on a two-core machine only make every test slower.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/serve-dist.ts'],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
