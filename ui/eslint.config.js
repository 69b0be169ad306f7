// The page's import direction: views may use logic, logic never uses views, and the theme stands
// alone. Views reach the native side only through the logic layer: from the bridge module they may
// take types, never a function. Test support is for tests alone.
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';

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
  { ignores: ['dist/**', 'node_modules/**', '**/*.js', '**/*.mjs'] },
  ...tseslint.configs.recommendedTypeChecked.map((config) => ({ ...config, files: ['**/*.{ts,tsx}'] })),
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      // As the compiler has it: a parameter named with a leading underscore is unused on purpose, and
      // so is a member taken out of an object to leave the rest.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', ignoreRestSiblings: true }],
    },
  },
  { files: ['src/**/*.tsx', 'src/views/**/*.ts'], ...reactHooks.configs.flat.recommended },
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
