// Scenario groups whose app takes its files and folders from the desktop portal's chooser, a
// stand-in on the session bus (tests/env/desktop-portal.py) that answers each call with the path
// chosen last (none yet: the user cancelled) and logs each call.
import { spawn } from 'node:child_process';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { startGroup } from './fixtures.mjs';

const kPortal = path.resolve(import.meta.dirname, '../../env/desktop-portal.py');

// Resolves once the stand-in owns its name on the bus, which it says with its first line.
async function startPortal(answerFile, logFile) {
  const child = spawn('/usr/bin/python3', [kPortal, answerFile, logFile], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    lines.once('line', resolve);
    child.once('exit', (code) => reject(new Error(`the portal stand-in exited with ${code}`)));
  });
  return child;
}

/**
 * startGroup's group, its app told to use the portal, with `group.portal`: `choose(path)` is what
 * the next choosers answer, `calls()` every call so far ({ title, directory, parent, answer }).
 * The stand-in starts after `prepare(home)`, and `finish` ends it even when the app's end fails:
 * a live child would keep the scenario file's run open.
 */
export async function startPortalGroup(label, { prepare = null, env = {}, ...options } = {}) {
  let portal = null;
  let answerFile;
  let logFile;
  try {
    const group = await startGroup(label, {
      ...options,
      env: (home) => ({ ...(typeof env === 'function' ? env(home) : env), GTK_USE_PORTAL: '1' }),
      prepare: async (home) => {
        await prepare?.(home);
        answerFile = path.join(home, 'portal-answer');
        logFile = path.join(home, 'portal.jsonl');
        portal = await startPortal(answerFile, logFile);
      },
    });
    group.portal = {
      choose: (chosen) => writeFile(answerFile, chosen),
      calls: async () => {
        const log = await readFile(logFile, 'utf8').catch(() => '');
        return log.trim() === '' ? [] : log.trim().split('\n').map((line) => JSON.parse(line));
      },
    };
    const finish = group.finish;
    group.finish = async () => {
      try {
        await finish();
      } finally {
        portal.kill();
      }
    };
    return group;
  } catch (error) {
    portal?.kill();
    throw error;
  }
}
