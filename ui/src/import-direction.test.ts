// @vitest-environment node
// The lint rules that keep the page's layers apart, checked on imports written for the purpose: each
// forbidden direction is refused, and each allowed one passes.
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import tseslint from 'typescript-eslint';
import { beforeAll, describe, expect, test } from 'vitest';

// The imports written here are in no file the compiler knows, so the rules that need its types are
// left out (the import rules need none), and they import names only to be checked, never to use.
const eslint = new ESLint({
  cwd: fileURLToPath(new URL('..', import.meta.url)),
  overrideConfig: [
    { files: ['**/*.{ts,tsx}'], ...tseslint.configs.disableTypeChecked },
    { files: ['**/*.{ts,tsx}'], rules: { '@typescript-eslint/no-unused-vars': 'off' } },
  ],
});

async function problems(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).map((message) => message.ruleId ?? message.message);
}

describe('import direction', () => {
  // The first run loads the configuration and the TypeScript parser, which takes seconds on a busy machine.
  beforeAll(() => problems('src/logic/x.ts', ''), 120_000);

  test.each([
    ['logic imports a view', 'src/logic/x.ts', "import { App } from '../views/App';"],
    ['logic imports the theme', 'src/logic/x.ts', "import '../theme/theme.css';"],
    ['logic imports test support', 'src/logic/x.ts', "import { FakeBridge } from '../test-support/fake-bridge';"],
    ['logic imports the shared stand-in', 'src/logic/x.ts', "import { GeminiStandIn } from '../../../tests/support/gemini-stand-in.mjs';"],
    ['a view calls the bridge', 'src/views/X.tsx', "import { openUrl } from '../logic/native';"],
    ['a view imports test support', 'src/views/X.tsx', "import { FakeBridge } from '../test-support/fake-bridge';"],
    ['the theme imports logic', 'src/theme/x.ts', "import { formatElapsed } from '../logic/controller';"],
  ])('refuses: %s', async (_, filePath, code) => {
    const found = await problems(filePath, code);
    expect(found.length).toBe(1);
    expect(found[0]).toMatch(/no-restricted-imports$/);
  });

  test.each([
    ['a view uses logic', 'src/views/X.tsx', "import { dragWindow } from '../logic/desktop';"],
    ['a view takes a type from the bridge', 'src/views/X.tsx', "import type { Platform } from '../logic/native';"],
    ['logic uses the bridge', 'src/logic/x.ts', "import { openUrl } from './native';"],
    ['a logic test uses test support', 'src/logic/x.test.ts', "import { FakeBridge } from '../test-support/fake-bridge';"],
    ['test support reaches the shared stand-in', 'src/test-support/x.ts', "import { GeminiStandIn } from '../../../tests/support/gemini-stand-in.mjs';"],
  ])('allows: %s', async (_, filePath, code) => {
    expect(await problems(filePath, code)).toEqual([]);
  });
});
