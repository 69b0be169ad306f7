// The library's moves in the real app, with a library of N recordings with notes: open the list,
// back from a notes screen, hide and show the window with the list open, the first key of a search
// (the letter in the field; the list following it), clearing the search, wheel scrolling, and the
// web process's size. The same moves at a small size are the floor of each.
import { mkdir, open, rm, utimes, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { kWindowTitle, recordingsDir } from '../../tests/e2e/lib/corvana.mjs';
import { wavHeader } from '../../tests/e2e/lib/audio.mjs';
import { check } from '../../tests/e2e/lib/system.mjs';
import { startGroup } from '../../tests/e2e/lib/fixtures.mjs';
import { processTree } from './process-memory.mjs';
import { pageClockOffset } from './handoff.mjs';
import { readFileSync } from 'node:fs';

// 30 minutes of the recorder's 16 kHz mono 16-bit sound behind its 44-byte header, as sparse files:
// the list reads sizes, never the sound.
const kWavBytes = 44 + 32000 * 1800;
const two = (n) => String(n).padStart(2, '0');
const kWordPool = ['budget', 'roadmap', 'hiring', 'release', 'latency', 'customer', 'marketing', 'réunion', 'équipe', 'Łukasz'];

/** Writes `count` recordings of a meeting a day, newest first from the end of 2026, each with notes. */
export async function writeLibrary(dir, count) {
  await mkdir(dir, { recursive: true });
  const header = wavHeader(kWavBytes - 44);
  for (let i = 0; i < count; i += 1) {
    const start = new Date(Date.UTC(2026, 11, 31 - i, 9, 30, 0));
    const stamp = `${start.getUTCFullYear()}${two(start.getUTCMonth() + 1)}${two(start.getUTCDate())}_093000`;
    const wav = path.join(dir, `corvana_${stamp}.wav`);
    const file = await open(wav, 'w');
    await file.write(header, 0, 44, 0);
    await file.truncate(kWavBytes);
    await file.close();
    const word = (k) => kWordPool[(i + k) % kWordPool.length];
    const notes = {
      title: `${word(0)} and ${word(3)} review ${i}`,
      attendees: ['Ana Ruiz', 'Bob Chen', word(5)],
      summary: `The team went through the ${word(1)} plan and the ${word(2)} figures. Next steps for ${word(4)} were agreed.`,
      action_items: [{ task: `Follow up on ${word(6)}`, assignee: 'Ana Ruiz', priority: 'high' }],
      decisions: [`Keep the ${word(7)} date`],
    };
    await writeFile(wav.replace(/\.wav$/, '.notes.json'), JSON.stringify(notes, null, 2));
    const ended = new Date(start.getTime() + 1800 * 1000);
    await utimes(wav, ended, ended);
  }
}

// Installed in the page: the start of every animation frame, on the page's clock.
const kFrames = `
  if (!window.__libraryBench) {
    const b = { frames: [] };
    window.__libraryBench = b;
    const tick = (t) => { b.frames.push(performance.timeOrigin + t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  }
`;

// Runs `act` in the page, then waits for the first frame whose page meets `done`; answers the time
// from just before `act` to that frame's start, in ms. Both are written into the script itself: the
// page's content security policy refuses to turn a string into code.
const moveScript = (act, done) => `
  const [timeoutMs] = arguments;
  const finish = arguments[arguments.length - 1];
  const at = performance.now();
  ${act};
  const check = () => (${done});
  const frame = (t) => {
    if (check()) return finish(t - at);
    if (performance.now() - at > timeoutMs) return finish(-1);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
`;

const kRowsShown = `document.querySelector('.cv-library__row') !== null`;
const kHeader = `[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Past Recordings'))`;

async function move(driver, act, done) {
  const ms = await driver.executeAsyncScript(moveScript(act, done), 60000);
  if (ms < 0) throw new Error(`the page did not reach ${done}`);
  return ms;
}

function webProcessBytes(pid) {
  let bytes = 0;
  for (const child of processTree(pid)) {
    try {
      const argv0 = readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0')[0];
      if (!argv0.endsWith('WebKitWebProcess')) continue;
      const kb = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${child}/status`, 'utf8'));
      bytes += kb ? Number(kb[1]) * 1024 : 0;
    } catch {
      // Gone meanwhile.
    }
  }
  return bytes;
}

// WebDriver's Backspace key (selenium's Key.BACK_SPACE; bench/ has no node_modules of its own).
const kBackspace = '\uE003';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Types into the page as a user does, through WebDriver's key events; answers when the key event
// reached the page (on its clock), the frame that shows the letter and the one whose list follows.
const keyWatchScript = (follows) => `
  const [letter] = arguments;
  const b = { keyAt: null, shownAt: null, followedAt: null };
  window.__keyBench = b;
  const field = document.querySelector('input[type=search]');
  field.addEventListener('keydown', () => { if (b.keyAt === null) b.keyAt = performance.now(); }, { capture: true, once: true });
  const check = () => (${follows});
  const frame = (t) => {
    if (b.keyAt !== null && t >= b.keyAt) {
      if (b.shownAt === null && field.value.includes(letter)) b.shownAt = t;
      if (b.followedAt === null && check()) b.followedAt = t;
    }
    if (b.shownAt === null || b.followedAt === null) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
`;

async function keyMove(driver, keys, letter, follows) {
  await driver.executeScript(keyWatchScript(follows), letter);
  const field = await driver.findElement({ css: 'input[type=search]' });
  await field.sendKeys(...keys);
  for (let i = 0; i < 600; i += 1) {
    const b = await driver.executeScript('return window.__keyBench;');
    if (b.shownAt !== null && b.followedAt !== null) return { shown: b.shownAt - b.keyAt, followed: b.followedAt - b.keyAt };
    await pause(100);
  }
  throw new Error(`the search did not follow ${JSON.stringify(keys)}`);
}

/** One app with a library of `count` recordings, every move once; answers each figure. */
export async function measureLibrary(count) {
  const group = await startGroup(`bench-library-${count}`, {
    prepare: (home) => writeLibrary(recordingsDir(home), count),
    env: { CORVANA_LOG: 'error', CORVANA_AUTOMATION_DRAWING: 'user' },
    screenshot: false,
  });
  try {
    const { driver, app } = group;
    await driver.executeScript(kFrames);
    // The page has loaded the list and its notes when the header counts them.
    for (let i = 0; ; i += 1) {
      if (await driver.executeScript(`return ${kHeader}?.textContent.includes('(${count})') ?? false;`)) break;
      if (i > 600) throw new Error('the library was not listed');
      await pause(100);
    }
    await pause(1000);
    const figures = {};
    figures.open = await move(driver, `${kHeader}.click()`, kRowsShown);
    await pause(500);

    await move(driver, `document.querySelector('.cv-library__open').click()`, `document.body.textContent.includes('New Recording')`);
    await pause(500);
    figures.back = await move(
      driver,
      `[...document.querySelectorAll('button')].find((b) => b.textContent === 'New Recording').click()`,
      kRowsShown,
    );
    await pause(500);

    // Hidden and shown from the tray, as a user does; the time runs from the click that shows it
    // to the first frame of the page with its rows, on this process's clock.
    await app.tray.activate();
    await app.waitForWindow(false);
    await pause(500);
    const offset = await pageClockOffset(driver);
    const framesBefore = await driver.executeScript('return window.__libraryBench.frames.length;');
    const shownAt = performance.timeOrigin + performance.now();
    await app.tray.activate();
    await app.waitForWindow(true);
    let firstFrame = null;
    for (let i = 0; i < 600 && firstFrame === null; i += 1) {
      firstFrame = await driver.executeScript(
        `const f = window.__libraryBench.frames; return f.length > arguments[0] && ${kRowsShown} ? f[arguments[0]] : null;`,
        framesBefore,
      );
      if (firstFrame === null) await pause(20);
    }
    if (firstFrame === null) throw new Error('no frame after the window was shown');
    figures.show = firstFrame - offset - shownAt;
    await pause(500);

    const follows = `document.querySelector('.cv-library__count').textContent.includes(' of ')`;
    const keyed = await keyMove(driver, ['r'], 'r', follows);
    figures.keyShown = keyed.shown;
    figures.keyFollowed = keyed.followed;
    await pause(500);
    const cleared = await keyMove(
      driver,
      [kBackspace],
      '',
      `!document.querySelector('.cv-library__count').textContent.includes(' of ') && ${kRowsShown}`,
    );
    figures.clear = cleared.followed;
    await pause(500);

    // Wheel scrolling over the list with the X server's own wheel, as a mouse does: 40 notches,
    // 16 ms apart, a quick flick.
    const [window] = (await check('xdotool', ['search', '--onlyvisible', '--name', `^${kWindowTitle}$`])).trim().split('\n');
    const centre = await driver.executeScript(
      `const r = document.querySelector('.cv-library__list').getBoundingClientRect();
       return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    );
    await check('xdotool', ['mousemove', '--window', window, String(centre[0]), String(centre[1])]);
    await pause(300);
    const before = await driver.executeScript(`return [window.__libraryBench.frames.length, performance.timeOrigin + performance.now()];`);
    await check('xdotool', ['click', '--repeat', '40', '--delay', '16', '5']);
    await pause(300);
    const [frames, scrolled] = await driver.executeScript(
      `return [window.__libraryBench.frames.slice(arguments[0]), document.querySelector('.cv-library__list').scrollTop];`,
      before[0],
    );
    let worst = 0;
    for (let i = 1; i < frames.length; i += 1) worst = Math.max(worst, frames[i] - frames[i - 1]);
    figures.scrollGap = Math.max(worst, frames[0] - before[1]);
    figures.scrollFps = ((frames.length - 1) * 1000) / (frames.at(-1) - frames[0]);
    figures.scrolled = scrolled;
    figures.rowsDrawn = await driver.executeScript(`return document.querySelectorAll('.cv-library__row').length;`);
    await pause(1000);
    figures.webBytes = webProcessBytes(app.pid);
    return figures;
  } finally {
    await group.finish();
    await rm(group.home, { recursive: true, force: true });
  }
}

// A move at `small` recordings is the floor of the same move at `large`, both measured in turns.
export function libraryRows(small, large, results, row, units) {
  const { milliseconds, megabytes } = units;
  const of = (size, key) => results[size].map((r) => r[key]);
  const moves = [
    ['open', 'open the list', 'click on the header → first frame with rows'],
    ['back', 'back from a notes screen', '"New Recording" → first frame with rows'],
    ['show', 'hide + show with the list open', 'tray click that shows the window → first frame with rows'],
    ['keyShown', 'search, first key: letter shows', 'key event → first frame whose field holds it'],
    ['keyFollowed', 'search, first key: list follows', 'key event → first frame whose header counts the matches'],
    ['clear', 'clearing the search', 'Backspace → first frame with every row back'],
  ];
  const rows = moves.map(([key, what, note]) =>
    row({
      what: `library ${large}: ${what}`,
      floor: { name: `${small} recordings`, values: of(small, key), unit: milliseconds },
      values: of(large, key),
      unit: milliseconds,
      goal: 1.5,
      goalText: '≤ 1.5×',
      note,
    }),
  );
  rows.push(
    row({
      what: `library ${large}: wheel scrolling, longest frame gap`,
      values: of(large, 'scrollGap'),
      unit: milliseconds,
      goal: 50,
      goalText: '≤ 50 ms',
      note: `40 wheel notches of 120 px; frames per second (median) ${median(of(large, 'scrollFps')).toFixed(0)} against ${median(of(small, 'scrollFps')).toFixed(0)} at ${small}; longest gap at ${small}: ${milliseconds(median(of(small, 'scrollGap')))}`,
    }),
    row({
      what: `library ${large}: web process size`,
      floor: { name: `${small} recordings`, values: of(small, 'webBytes'), unit: megabytes },
      values: of(large, 'webBytes'),
      unit: megabytes,
      goal: 1.3,
      goalText: '≤ 1.3×',
      note: 'WebKitWebProcess resident size after the moves, the list open',
    }),
  );
  return rows;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
