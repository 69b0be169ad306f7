// The page's import direction: views may use logic, logic never uses views, and the theme stands
// alone. Views reach the native side only through the logic layer: from the bridge module they may
// take types, never a function. Test support is for tests alone.
import tsParser from '@typescript-eslint/parser';
import tsPlugin from '@typescript-eslint/eslint-plugin';

const kTestSupport = {
  group: ['**/test-support', '**/test-support/**', '**/tests/support/**'],
  message: 'Test support is for tests only.',
};
const kViews = {
  group: ['**/views', '**/views/**'],
  message: 'Logic never imports views: views use logic, not the reverse.',
};
const kTheme = {
  group: ['**/theme', '**/theme/**'],
  message: 'Logic stands apart from the theme; views and the entry point bring in styles.',
};

export default [
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parser: tsParser },
    plugins: { '@typescript-eslint': tsPlugin },
  },
  {
    files: ['src/logic/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [kViews, kTheme, kTestSupport] }] },
  },
  {
    files: ['src/logic/**/*.test.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [kViews, kTheme] }] },
  },
  {
    files: ['src/views/**/*.{ts,tsx}'],
    ignores: ['**/*.test.{ts,tsx}'],
    rules: {
      '@typescript-eslint/no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/logic/native'],
              allowTypeImports: true,
              message: 'Views call the native side through the logic layer; take only types from the bridge module.',
            },
            kTestSupport,
          ],
        },
      ],
    },
  },
  {
    files: ['src/theme/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        { patterns: [{ group: ['../*', '../**'], message: 'The theme stands alone: it imports nothing of the page.' }] },
      ],
    },
  },
];
