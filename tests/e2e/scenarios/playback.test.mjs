// Playing recordings in the real window: WebKitGTK's own <audio>, through GStreamer, reads the file
// from the app's scheme in byte ranges and plays it to the default output, a PulseAudio null sink
// whose monitor the test records. A tone is heard there, the position moves, a transcript line
// seeks near its time, and a four-hour file plays and seeks. The measurements (seek time, memory
// and CPU while playing) are written to test-artifacts/e2e/playback-measurements.json.
import assert from 'node:assert/strict';
import { readdir, readFile, stat, symlink, truncate, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { By } from 'selenium-webdriver';
import { kWavHeaderBytes, wavHeader } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { artifactsDir, startGroup } from '../lib/fixtures.mjs';
import { button, click, text, textContaining, xpathLiteral } from '../lib/page.mjs';
import { check, run, waitFor } from '../lib/system.mjs';

const kTone = 'corvana_20250307_090502.wav';
const kToneHz = 1000;
const kToneSeconds = 30;
const kLong = 'corvana_20250308_100000.wav';
const kLongSeconds = 4 * 3600;
const kMonitor = 'speakers.monitor';

const notesOf = (title, transcript) => ({
  title,
  attendees: ['Speaker 1', 'Speaker 2'],
  summary: 'A tone.',
  action_items: [],
  decisions: [],
  transcript,
});

const kToneNotes = notesOf('Tone meeting', [
  { start: '00:00', speaker: 'Speaker 1', text: 'It starts' },
  { start: '00:12', speaker: 'Speaker 2', text: 'Twelve seconds in' },
  { start: '00:08', speaker: 'Speaker 1', text: 'Back in time' },
  { start: '05:00', speaker: 'Speaker 2', text: 'Past the end' },
]);
const kLongNotes = notesOf('Long meeting', [
  { start: '00:00', speaker: 'Speaker 1', text: 'Morning' },
  { start: '3:30:00', speaker: 'Speaker 2', text: 'Late afternoon' },
]);

const notesFile = (dir, name) => path.join(dir, name.replace(/\.wav$/, '.notes.json'));

/** The share of a 16 kHz mono block's energy that lies at `hz` (Goertzel), 0 to 1, and its level. */
function toneShare(samples, hz) {
  const coefficient = 2 * Math.cos((2 * Math.PI * hz) / 16000);
  let previous = 0;
  let beforePrevious = 0;
  let energy = 0;
  for (const sample of samples) {
    const current = sample + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
    energy += sample * sample;
  }
  const power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
  return { share: energy === 0 ? 0 : (2 * power) / (samples.length * energy), rms: Math.sqrt(energy / samples.length) };
}

/** What the default output plays for `seconds`, as 16 kHz mono samples. */
async function recordOutput(seconds) {
  const raw = path.join(process.env.E2E_DIR, `monitor-${Date.now()}.raw`);
  await run('timeout', [String(seconds), 'parec', `--device=${kMonitor}`, '--format=s16le', '--rate=16000', '--channels=1', '--raw', raw]);
  const bytes = await readFile(raw);
  return Int16Array.from({ length: bytes.length >> 1 }, (_, i) => bytes.readInt16LE(i * 2));
}

// Whole seconds, as the position slider holds them.
const position = (driver) =>
  driver.executeScript('return Number(document.querySelector(\'input[aria-label="Playback position"]\').value)');

async function processTree(pid) {
  const tree = [pid];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const match = /^\d+ \((.*)\) \S+ (\d+)/.exec(stat);
    if (match && Number(match[2]) === pid && match[1].startsWith('WebKit')) tree.push(Number(entry));
  }
  return tree;
}

async function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const fields = (await readFile(`/proc/${pid}/stat`, 'utf8')).replace(/^.*\) /, '').split(' ');
    ticks += Number(fields[11]) + Number(fields[12]);
  }
  return ticks;
}

async function rssMiB(pids) {
  let kib = 0;
  for (const pid of pids) kib += Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${pid}/status`, 'utf8'))[1]);
  return kib / 1024;
}

/** CPU (share of one core, at 100 ticks a second) and memory of the app and its web processes meanwhile. */
async function measureFor(pid, seconds) {
  const pids = await processTree(pid);
  const start = await cpuTicks(pids);
  await sleep(seconds * 1000);
  return {
    cpu_percent_of_one_core: Math.round(((await cpuTicks(pids)) - start) / seconds),
    rss_mib: Math.round(await rssMiB(pids)),
    processes: pids.length,
  };
}

/**
 * How long each seek of an <audio> of the page's web view takes until it can play on, in ms, for a
 * recording `url` served as the player's are.
 */
function seeksMs(driver, url, targets) {
  return driver.executeAsyncScript(
    `const [url, targets, done] = arguments;
     const audio = new Audio();
     audio.preload = 'auto';
     audio.addEventListener('error', () => done('error ' + audio.error.code), { once: true });
     audio.addEventListener('loadedmetadata', async () => {
       const times = [];
       for (const to of targets) {
         const started = performance.now();
         await new Promise((seeked) => {
           audio.addEventListener('seeked', seeked, { once: true });
           audio.currentTime = to;
         });
         times.push(Math.round(performance.now() - started));
       }
       audio.removeAttribute('src');
       audio.load();
       done(times);
     }, { once: true });
     audio.src = url;`,
    url,
    targets,
  );
}

/** What the shell tells the page about where recordings play from. */
const recordingsUrl = (driver) =>
  driver.executeAsyncScript('const done = arguments[0]; window.__corvana.invoke("shell:recordings_url", {}).then(done, done);');

async function backToRecorder(driver) {
  const notesOpen = await driver.findElements(By.xpath(`//button[normalize-space(.)='New Recording']`));
  if (notesOpen.length > 0) await click(driver, 'New Recording');
}

async function openLibraryRow(driver, name) {
  await backToRecorder(driver);
  if (!(await driver.findElements(By.css('input[aria-label="Search recordings"]'))).length) {
    await (await textContaining(driver, 'Past Recordings (')).click();
  }
  await text(driver, name);
}

describe('playback', () => {
  let group;
  const measured = {};
  before(async () => {
    group = await startGroup('playback', {
      prepare: async (home) => {
        const dir = recordingsDir(home);
        await check('mkdir', ['-p', dir]);
        await check('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', path.join(dir, kTone), 'synth', String(kToneSeconds), 'sine', String(kToneHz), 'vol', '0.5']);
        await check('touch', ['-d', '2025-03-07 09:05:40 UTC', path.join(dir, kTone)]);
        // Four hours of silence in a sparse file: written in no time, read like any other.
        const dataBytes = kLongSeconds * 32000;
        await writeFile(path.join(dir, kLong), wavHeader(dataBytes));
        await truncate(path.join(dir, kLong), kWavHeaderBytes + dataBytes);
        await writeFile(notesFile(dir, kTone), JSON.stringify(kToneNotes, null, 2));
        await writeFile(path.join(dir, '..', 'outside.wav'), wavHeader(0));
        await symlink(path.join(dir, '..', 'outside.wav'), path.join(dir, 'link.wav'));
        await writeFile(notesFile(dir, kLong), JSON.stringify(kLongNotes, null, 2));
      },
    });
  });
  after(async () => {
    await writeFile(path.join(artifactsDir(), 'playback-measurements.json'), JSON.stringify(measured, null, 2));
    await group?.finish();
  });

  test('Play in the library sounds the tone on the default output and moves the position', async () => {
    const { driver, app } = group;
    await openLibraryRow(driver, kTone);
    measured.idle_with_the_library_open = await measureFor(app.pid, 3);
    await click(driver, `Play ${kTone}`);
    await button(driver, 'Pause recording');
    const first = await position(driver);
    const heard = toneShare(await recordOutput(2), kToneHz);
    assert.ok(heard.rms > 1000, `the output is loud enough (rms ${heard.rms})`);
    assert.ok(heard.share > 0.9, `the output is the ${kToneHz} Hz tone (share ${heard.share})`);
    const later = await position(driver);
    assert.ok(later > first + 1, `the position moved from ${first} to ${later}`);
    measured.tone = await measureFor(app.pid, 5);
    await click(driver, 'Pause recording');
    await button(driver, 'Play recording');
    const quiet = toneShare(await recordOutput(1), kToneHz);
    assert.ok(quiet.rms < 50, `nothing plays once paused (rms ${quiet.rms})`);
  });

  test('a transcript line seeks near its time; lines going back or past the end offer no jump', async () => {
    const { driver } = group;
    await click(driver, `Open notes of ${kTone}`);
    await text(driver, 'Transcript');
    const jumps = await driver.findElements(By.xpath(`//button[starts-with(@aria-label, 'Play from ')]`));
    await waitFor('the length to be known', async () => (await driver.findElements(By.xpath(`//button[starts-with(@aria-label, 'Play from 00:12')]`))).length === 1);
    const labels = await Promise.all(
      (await driver.findElements(By.xpath(`//button[starts-with(@aria-label, 'Play from ')]`))).map((b) => b.getAttribute('aria-label')),
    );
    assert.deepEqual(labels, ['Play from 00:00: Speaker 1: It starts', 'Play from 00:12: Speaker 2: Twelve seconds in']);
    assert.ok(jumps.length <= 2);
    await text(driver, 'Back in time');
    await text(driver, 'Past the end');
    await (await driver.findElement(By.xpath(`//button[starts-with(@aria-label, ${xpathLiteral('Play from 00:12')})]`))).click();
    await button(driver, 'Pause recording');
    const at = await waitFor('playing from 00:12', async () => {
      const now = await position(driver);
      return now >= 12 && now < 14.5 ? now : null;
    });
    assert.ok(at >= 12);
    // The seek's own click lies at the start of what is recorded, so a little less is the tone.
    const heard = toneShare(await recordOutput(2), kToneHz);
    assert.ok(heard.share > 0.8, `the tone plays on from there (share ${heard.share}, rms ${heard.rms})`);
    measured.seek_ms_tone = await seeksMs(driver, (await recordingsUrl(driver)) + kTone, [25, 3, 17]);
    await click(driver, 'Pause recording');
    await click(driver, 'New Recording');
  });

  test('a four-hour recording plays and seeks to its last hours', async () => {
    const { driver, app } = group;
    await openLibraryRow(driver, kLong);
    await click(driver, `Open notes of ${kLong}`);
    await waitFor('the length to be known', async () =>
      (await driver.findElements(By.xpath(`//button[starts-with(@aria-label, 'Play from 3:30:00')]`))).length === 1,
    );
    const slider = await driver.findElement(By.css('input[aria-label="Playback position"]'));
    assert.equal(Number(await slider.getAttribute('max')), kLongSeconds);
    await text(driver, `00:00 / 4:00:00`);
    await (await driver.findElement(By.xpath(`//button[starts-with(@aria-label, 'Play from 3:30:00')]`))).click();
    await button(driver, 'Pause recording');
    await waitFor('playing from 3:30:00', async () => {
      const now = await position(driver);
      return now >= 12600 && now < 12605 ? now : null;
    });
    measured.seek_ms_four_hours = await seeksMs(driver, (await recordingsUrl(driver)) + kLong, [600, 14000, 7200, 30, 13000]);
    const before = await position(driver);
    await waitFor('it to play on', async () => (await position(driver)) >= before + 1, { timeoutMs: 15000 });
    measured.four_hours = await measureFor(app.pid, 5);
    await click(driver, 'Pause recording');
  });

  test('the recordings server answers byte ranges of recordings of the folder and nothing else', async () => {
    const { driver, home } = group;
    const base = await recordingsUrl(driver);
    assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/recording\/$/);
    const size = (await stat(path.join(recordingsDir(home), kTone))).size;
    const cases = [
      { url: base + kTone, range: 'bytes=0-43', status: 206, contentRange: `bytes 0-43/${size}`, length: 44 },
      { url: base + kTone, range: `bytes=${size - 10}-`, status: 206, contentRange: `bytes ${size - 10}-${size - 1}/${size}`, length: 10 },
      { url: base + kTone, range: 'bytes=-4', status: 206, contentRange: `bytes ${size - 4}-${size - 1}/${size}`, length: 4 },
      { url: base + kTone, range: null, status: 200, contentRange: null, length: size },
      { url: base + kTone, range: `bytes=${size}-`, status: 416, contentRange: `bytes */${size}`, length: 0 },
      { url: base.replace(/[0-9a-f]{32}/, '0'.repeat(32)) + kTone, range: null, status: 404 },
      { url: base.replace(/\/[0-9a-f]{32}\//, '/') + kTone, range: null, status: 404 },
      // libsoup itself refuses an escaped "/" as a bad request; either way nothing is served.
      { url: base + '..%2Foutside.wav', range: null, status: [400, 404] },
      { url: base + '%2E%2E%2Foutside.wav', range: null, status: [400, 404] },
      { url: base + 'link.wav', range: null, status: 404 },
      { url: base + kTone.replace(/\.wav$/, '.notes.json'), range: null, status: 404 },
      { url: base + 'a%00.wav', range: null, status: [400, 404] },
      { url: base + 'missing.wav', range: null, status: 404 },
    ];
    for (const c of cases) {
      const response = await fetch(c.url, { headers: c.range ? { Range: c.range } : {} });
      const body = Buffer.from(await response.arrayBuffer());
      if (Array.isArray(c.status)) {
        assert.ok(c.status.includes(response.status), `${c.url}: ${response.status}`);
        continue;
      }
      assert.equal(response.status, c.status, `${c.url} ${c.range}`);
      if (c.status === 404) continue;
      assert.equal(response.headers.get('content-type'), 'audio/wav');
      assert.equal(response.headers.get('content-range'), c.contentRange, c.range);
      assert.equal(body.length, c.length, c.range);
      if (c.range === 'bytes=0-43') assert.equal(body.toString('ascii', 0, 4), 'RIFF');
    }
    assert.equal((await fetch(base + kTone, { method: 'POST' })).status, 405);
  });

  test('the recording being made is not served until it is complete', async () => {
    const { driver } = group;
    const base = await recordingsUrl(driver);
    await backToRecorder(driver);
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    const recording = await driver.executeAsyncScript(
      'const done = arguments[0]; window.__corvana.invoke("get_recording_path", {}).then(done, done);',
    );
    const url = base + encodeURIComponent(path.basename(recording));
    assert.equal((await fetch(url, { headers: { Range: 'bytes=0-43' } })).status, 404);
    await click(driver, 'Stop recording');
    const served = await waitFor('the completed recording', async () => {
      const response = await fetch(url, { headers: { Range: 'bytes=0-43' } });
      await response.arrayBuffer();
      return response.status === 206 ? response : null;
    });
    assert.equal(served.headers.get('content-range').replace(/\/\d+$/, ''), 'bytes 0-43');
  });
});
