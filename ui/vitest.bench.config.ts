import { defineConfig } from 'vitest/config';

// `make bench` only: measurements that print their figures, kept out of `vitest run`.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 300_000,
  },
});
