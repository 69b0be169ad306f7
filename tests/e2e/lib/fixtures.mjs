// Notes the stand-in answers with, the texts the app must derive from them, and the per-group
// set-up and clean-up every scenario file shares.
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { Corvana, makeHome } from './corvana.mjs';
import { GeminiStandIn } from '../../support/gemini-stand-in.mjs';
import { screenshot } from './page.mjs';
import { clearStoredKey } from './system.mjs';

export const kApiKey = 'AIzaSyE2E-stand-in-key-0123456789';

/** What the settings view shows for a stored key: 8 characters, one dot per character beyond 12, 4 characters. */
export function maskedKey(key) {
  if (key.length <= 12) return key.slice(0, 8) + key.slice(-4);
  return key.slice(0, 8) + '•'.repeat(key.length - 12) + key.slice(-4);
}

export const kNotes = {
  title: 'Budget review before the Friday release',
  attendees: ['Alice Martin', 'Bob Chen', 'Speaker 3'],
  summary:
    'The team went through the budget review ahead of the Friday release. ' +
    'Hiring two engineers next month was agreed. Marketing spend stays as planned.',
  action_items: [
    { task: 'Send the revised budget to finance', assignee: 'Alice Martin', priority: 'high' },
    { task: 'Post the two engineering job openings', assignee: 'Bob Chen', priority: 'medium' },
    { task: 'Tidy the shared release checklist', assignee: 'Unassigned', priority: 'low' },
  ],
  decisions: ['The budget review stays on Friday', 'Two engineers join next month'],
};

// Written out by hand from the export's template rather than computed, so that a fault shared by
// the page and a helper here cannot cancel out.
export const kNotesMarkdown =
  '# Budget review before the Friday release\n' +
  '\n' +
  '**Attendees:** Alice Martin, Bob Chen, Speaker 3\n' +
  '\n' +
  '## Summary\n' +
  '\n' +
  'The team went through the budget review ahead of the Friday release. ' +
  'Hiring two engineers next month was agreed. Marketing spend stays as planned.\n' +
  '\n' +
  '## Action Items\n' +
  '\n' +
  '- [ ] **Send the revised budget to finance** → Alice Martin _(high)_\n' +
  '- [ ] **Post the two engineering job openings** → Bob Chen _(medium)_\n' +
  '- [ ] **Tidy the shared release checklist** → Unassigned _(low)_\n' +
  '\n' +
  '## Decisions\n' +
  '\n' +
  '- The budget review stays on Friday\n' +
  '- Two engineers join next month\n';

export const kSecondNotes = {
  title: 'Short check-in',
  attendees: ['Speaker 1'],
  summary: 'A short check-in without decisions.',
  action_items: [],
  decisions: [],
};

// Theme colours as the page's computed styles report them.
export const kColours = {
  recording: 'rgb(255, 71, 87)',
  warning: 'rgb(255, 165, 2)',
  success: 'rgb(46, 213, 115)',
  // The high priority's text, lighter than the recording red so that it reads on its badge.
  highPriority: 'rgb(255, 107, 120)',
};

/** The sentence played into the microphone and the words the recogniser must hear of it. */
export const kSentence = { voice: 'rms', text: 'the budget review is on friday', keywords: ['budget', 'review', 'friday'] };

export function artifactsDir() {
  return process.env.E2E_ARTIFACTS ?? path.join(process.env.E2E_DIR ?? '/tmp', 'artifacts');
}

/**
 * Starts one scenario group: a fresh home, no stored key, a stand-in for Gemini and the app;
 * `prepare(home)` runs before the app starts; `env`, or `env(home)` when it is a function, is added to the app's environment. `finish` keeps the app's output and a last
 * screenshot (unless `screenshot` is false) among the test artefacts and ends it all.
 */
export async function startGroup(label, { attach = true, prepare = null, env = {}, screenshot: lastScreenshot = true } = {}) {
  await clearStoredKey();
  const gemini = await new GeminiStandIn().start();
  const home = await makeHome(label);
  const group = { label, gemini, home, app: null, driver: null };
  group.launch = async () => {
    group.app = await Corvana.launch({ home, geminiBaseUrl: gemini.baseUrl, env: typeof env === 'function' ? env(home) : env });
    group.driver = attach ? await group.app.attach() : null;
    return group.app;
  };
  group.finish = async () => {
    const dir = artifactsDir();
    await mkdir(dir, { recursive: true });
    if (lastScreenshot && group.app?.driver) {
      const png = await screenshot(group.app.driver).catch(() => null);
      if (png) await writeFile(path.join(dir, `${label}-last.png`), png);
    }
    await group.app?.stop();
    if (group.app) await writeFile(path.join(dir, `${label}-app.log`), group.app.output);
    await gemini.close();
  };
  await prepare?.(home);
  await group.launch();
  return group;
}

/** Restarts the app of a group through "Quit Corvana"; resolves with the old process's exit code. */
export async function restart(group) {
  const code = await group.app.quitFromTray();
  await writeFile(path.join(artifactsDir(), `${group.label}-app-before-restart.log`), group.app.output).catch(() => {});
  await group.launch();
  return code;
}
