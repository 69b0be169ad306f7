// The page's web process at the shell's word: it collects the page's garbage when asked, which
// nothing in the page could make it do. And it dies mid-recording (a crash, the out-of-memory
// killer): the window loads the page again, which takes up the running recording; Stop completes
// the file and summarizes it.
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { parseWav } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import { kApiKey, kNotes, startGroup } from '../lib/fixtures.mjs';
import { button, click, saveKeyThroughSettings, text, waitForElapsed } from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

/** The WebKit web processes whose parent is `pid`. */
async function webProcesses(pid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const match = /^\d+ \((.*)\) \S+ (\d+)/.exec(stat);
    // The kernel keeps the first 15 characters of a process name.
    if (match && 'WebKitWebProcess'.startsWith(match[1]) && match[1].length >= 15 && Number(match[2]) === pid) {
      found.push(Number(entry));
    }
  }
  return found;
}

describe('web process', () => {
  let group;
  before(async () => {
    group = await startGroup('web-process');
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  test("collects the page's garbage when the page asks the shell", async () => {
    const { collected, made } = await group.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const made = 100;
      // Made in a function of their own, so that no variable here still holds one of them.
      const refs = (() => Array.from({ length: made }, () => new WeakRef({ payload: new Array(64).fill(made) })))();
      // A WeakRef keeps its object until the task that made it ends.
      setTimeout(async () => {
        try {
          await window.__corvana.invoke('shell:collect_page_garbage');
          done({ made, collected: refs.filter((ref) => ref.deref() === undefined).length });
        } catch (failure) {
          done({ made, collected: String(failure) });
        }
      }, 0);
    `);
    assert.equal(collected, made, 'every object the page let go of is gone');
  });

  test('killed mid-recording, the page comes back with the running time; Stop completes the file and the notes', async () => {
    const { app, gemini, home } = group;
    await click(group.driver, 'Start recording');
    await waitForElapsed(group.driver, 2);
    const [victim] = await webProcesses(app.pid);
    assert.ok(victim, 'a web process of the app');
    process.kill(victim, 'SIGKILL');
    await app.waitForOutput(/web process crashed; loading the page again/);

    const replacement = await waitFor('a new web process', async () => {
      const now = await webProcesses(app.pid);
      return now.find((pid) => pid !== victim);
    });
    assert.ok(replacement);
    assert.equal(app.exitCode, undefined, 'the app lives on');
    // The session died with the web process; the window did not.
    const driver = await app.reattach();
    group.driver = driver;
    // The reloaded page asked for the recording and counts on from where it had got to.
    await button(driver, 'Stop recording', 30000);
    await waitForElapsed(driver, 3);
    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 60000);
    assert.equal(gemini.generateCalls.length, 1);

    // One recording across the reload, and beside it the notes kept for it.
    const files = (await readdir(recordingsDir(home))).sort();
    const recordings = files.filter((name) => name.endsWith('.wav'));
    assert.equal(recordings.length, 1);
    assert.deepEqual(files, [`.${recordings[0].replace(/\.wav$/, '.ogg')}`, recordings[0].replace(/\.wav$/, '.notes.json'), recordings[0]]);
    const wav = parseWav(await readFile(path.join(recordingsDir(home), recordings[0])));
    assert.ok(wav.seconds > 2.5, `recorded ${wav.seconds} s`);
  });
});
