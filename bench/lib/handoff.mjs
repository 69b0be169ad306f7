// The hand-off in the real app: a recording of the library is transcribed against the local Gemini
// stand-in, from the click on Transcribe until the stand-in has the request's last byte; then
// `curl --data-binary` posts the very body the app sent to the same stand-in, as the floor, or
// that body with the recording's Ogg Opus copy inline in place of what the app sent.
import { link, mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { recordingsDir } from '../../tests/e2e/lib/corvana.mjs';
import { kApiKey, kNotes, startGroup } from '../../tests/e2e/lib/fixtures.mjs';
import { notesAnswer } from '../../tests/support/gemini-stand-in.mjs';
import { button, checkbox, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from '../../tests/e2e/lib/page.mjs';
import { check } from '../../tests/e2e/lib/system.mjs';
import { sampleTreePeak, treeResidentBytes } from './process-memory.mjs';
import { median } from './table.mjs';

// Shown on the summarizing screen whatever stage it is in.
const kSummarizingText = 'This may take a moment';
// Memory is to be back near idle this long after the last byte.
const kAfterMs = 5000;
// Long enough for the app's window and page to finish their own start-up work, so that what is
// measured as idle is idle.
const kSettleMs = 3000;
// The idle figures start a second after the recorder is installed, so that they hold none of the
// work of the steps before it.
const kIdleFromMs = 1000;
const kHandOffTimeoutMs = 10 * 60 * 1000;
const kSendCompressedLabel = 'Send compressed audio (faster on slow connections)';

// Installed in the page before the click: the start of every animation frame, a heartbeat of the
// page's main thread, the moment the click reached the page, the first frame whose page holds the
// summarizing screen, and the first that holds the notes. All in milliseconds on the page's clock.
const kRecorder = `
  const [summarizing, title, heartbeatMs] = arguments;
  const now = () => performance.timeOrigin + performance.now();
  const b = { installedAt: now(), frames: [], beats: [], clickAt: null, shownAt: null, notesAt: null };
  window.__handOffBench = b;
  document.addEventListener('click', () => {
    if (b.clickAt === null) b.clickAt = now();
  }, true);
  const tick = (t) => {
    const at = performance.timeOrigin + t;
    b.frames.push(at);
    if (b.clickAt !== null) {
      const shown = document.body.textContent;
      if (b.shownAt === null && shown.includes(summarizing)) b.shownAt = at;
      if (b.notesAt === null && shown.includes(title)) b.notesAt = at;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  setInterval(() => b.beats.push(now()), heartbeatMs);
`;
// The heartbeat's period: the longest gap between its beats, less this, is the longest time the
// page's main thread could not run a task.
const kHeartbeatMs = 10;

/** The longest time between two of `times` in [from, to], counting those just outside it. */
export function longestGap(times, from, to) {
  let longest = 0;
  for (let i = 1; i < times.length; i += 1) {
    if (times[i] > from && times[i - 1] < to) longest = Math.max(longest, times[i] - times[i - 1]);
  }
  return longest;
}

const nodeNow = () => performance.timeOrigin + performance.now();

/** The form the recording took in the request whose audio part is `part`. */
export function audioForm(part) {
  return part.fileData ? `upload ${part.fileData.mimeType.replace('audio/', '').toUpperCase()}` : `inline ${part.inlineData.mimeType.replace('audio/', '').toUpperCase()}`;
}

/**
 * The request `body` with `opus` (the recording's Ogg Opus copy) inline as its audio, as the app
 * sends that copy: the body itself when it carries the copy already.
 */
export function withOpusInline(body, opus) {
  const request = JSON.parse(body);
  const [audio, ...rest] = request.contents[0].parts;
  if (audio.inlineData?.mimeType === 'audio/ogg') return body;
  request.contents[0].parts = [{ inlineData: { mimeType: 'audio/ogg', data: opus.toString('base64') } }, ...rest];
  return JSON.stringify(request);
}

/**
 * How far the page's clock runs ahead of this process's. Both count on the system's monotonic
 * clock, but from an origin each took from the wall clock when it began, and the wall clock of a
 * virtual machine is slewed and stepped (seconds within minutes here). Of a few round trips, the
 * quickest bounds the error best: at most half of it.
 */
export async function pageClockOffset(driver) {
  let best = { roundTrip: Infinity, offset: 0 };
  for (let i = 0; i < 7; i += 1) {
    const before = nodeNow();
    const page = await driver.executeScript('return performance.timeOrigin + performance.now();');
    const after = nodeNow();
    if (after - before < best.roundTrip) best = { roundTrip: after - before, offset: page - (before + after) / 2 };
  }
  return best.offset;
}

async function idleResidentBytes(pid) {
  const samples = [];
  for (let i = 0; i < 5; i += 1) {
    samples.push(treeResidentBytes(pid));
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  return median(samples);
}

async function transcribeButton(driver, name) {
  await click(driver, 'Back');
  await (await textContaining(driver, 'Past Recordings (1)')).click();
  // The row's buttons show while the pointer is over it, as for a user.
  const row = await driver.executeScript(
    `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;`,
    `//*[normalize-space(.)=${xpathLiteral(name)}]/ancestor::*[.//*[self::button]][1]`,
  );
  await driver.actions().move({ origin: row }).perform();
  return button(driver, `Transcribe ${name}`);
}

async function curlFloor(gemini, body, scratch) {
  const file = path.join(scratch, 'request-body.json');
  await writeFile(file, body);
  const before = gemini.generateCalls.length;
  const started = nodeNow();
  await check('curl', [
    '-s', '-o', '/dev/null', '--data-binary', `@${file}`,
    '-H', 'Content-Type: application/json', '-H', `x-goog-api-key: ${kApiKey}`,
    `${gemini.baseUrl}/v1beta/models/bench:generateContent`,
  ], { timeout: kHandOffTimeoutMs });
  const answeredAt = nodeNow();
  await rm(file);
  return {
    lastByteSeconds: (gemini.generateCalls[before].receivedAt - started) / 1000,
    answeredSeconds: (answeredAt - started) / 1000,
  };
}

/**
 * One hand-off of the WAV at `wav` in a freshly started app; answers its figures and the curl
 * floor taken right after against the same stand-in. `copy` is an Ogg Opus file to put beside the
 * recording as its compressed copy, `sendCompressed` turns the setting on, `rateMbps` has the
 * stand-in read request bodies at that rate from the click on, and `floorOpus`, an Ogg Opus file,
 * makes the floor the request with that file inline instead of the body the app sent.
 */
export async function measureHandOff(wav, scratch, { copy = null, sendCompressed = false, rateMbps = null, floorOpus = null } = {}) {
  const name = path.basename(wav);
  const group = await startGroup('bench-handoff', {
    prepare: async (home) => {
      await mkdir(recordingsDir(home), { recursive: true });
      await mkdir(path.join(home, 'tmp'));
      await link(wav, path.join(recordingsDir(home), name));
      if (copy !== null) await link(copy, path.join(recordingsDir(home), `.${name.slice(0, -'.wav'.length)}.ogg`));
    },
    // Drawn as a user's window is: under automation the app otherwise keeps a compositor that only
    // WebDriver's screenshots need, which draws through software OpenGL here and takes CPU from the
    // hand-off; without it screenshots never answer, so none is taken.
    // A temporary folder of its own: every instance that starts in a desktop of its own (the other
    // desktops on a shared machine included) sweeps the prepared recordings it finds in its
    // temporary folder, and in a shared /tmp would take this one's from under it mid-send.
    env: (home) => ({ CORVANA_LOG: 'error', CORVANA_AUTOMATION_DRAWING: 'user', TMPDIR: path.join(home, 'tmp') }),
    screenshot: false,
  });
  try {
    const { driver, gemini, app } = group;
    gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(driver, kApiKey);
    if (sendCompressed) await (await checkbox(driver, kSendCompressedLabel)).click();
    const transcribe = await transcribeButton(driver, name);
    await driver.executeScript(kRecorder, kSummarizingText, kNotes.title, kHeartbeatMs);
    await new Promise((resolve) => setTimeout(resolve, kSettleMs));
    const idle = await idleResidentBytes(app.pid);
    const offset = await pageClockOffset(driver);
    const peak = sampleTreePeak(app.pid);
    gemini.rateMbps = rateMbps;
    await transcribe.click();
    const [call] = await gemini.waitForGenerateCalls(1, kHandOffTimeoutMs);
    await new Promise((resolve) => setTimeout(resolve, call.receivedAt + kAfterMs - nodeNow()));
    const after = treeResidentBytes(app.pid);
    const { peak: peakBytes, rises, left } = peak.stop();
    await text(driver, kNotes.title, kHandOffTimeoutMs);
    const recorded = await driver.executeScript('return window.__handOffBench;');
    const onOurClock = (t) => (t === null ? null : t - offset);
    const page = {
      installedAt: onOurClock(recorded.installedAt),
      clickAt: onOurClock(recorded.clickAt),
      shownAt: onOurClock(recorded.shownAt),
      notesAt: onOurClock(recorded.notesAt),
      frames: recorded.frames.map(onOurClock),
      beats: recorded.beats.map(onOurClock),
    };
    const part = JSON.parse(call.body).contents[0].parts[0];
    const floorBody = floorOpus === null ? call.body : withOpusInline(call.body, await readFile(floorOpus));
    return {
      form: audioForm(part),
      bodyBytes: call.bodyBytes,
      // An upload's bytes go in chunks of their own before the request that names the file.
      uploadedBytes: gemini.requests.filter((r) => r.url.includes('upload_id=')).reduce((sum, r) => sum + r.bodyBytes, 0),
      seconds: (call.receivedAt - page.clickAt) / 1000,
      idle,
      peakAboveIdle: peakBytes - idle,
      rises,
      after,
      left,
      longestGapMs: longestGap(page.frames, page.clickAt, call.receivedAt),
      stallMs: longestGap(page.beats, page.clickAt, call.receivedAt) - kHeartbeatMs,
      // The same page's frames over the settled moments before the click: what page and machine
      // give when nothing happens.
      idleGapMs: longestGap(page.frames, page.installedAt + kIdleFromMs, page.clickAt),
      shownMs: page.shownAt === null ? Infinity : page.shownAt - page.clickAt,
      notesSeconds: (page.notesAt - page.clickAt) / 1000,
      curl: await curlFloor(gemini, floorBody, scratch),
      floorBytes: Buffer.byteLength(floorBody),
    };
  } finally {
    await group.finish();
    await rm(group.home, { recursive: true, force: true });
  }
}
