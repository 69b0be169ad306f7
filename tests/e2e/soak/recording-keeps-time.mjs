// A long recording made in the real app, with the microphone and the computer's audio, keeps time.
// Quiet noise with a 20 ms 1 kHz burst every 10 s plays into the test microphone and, with noise of
// its own and its bursts 5 s after the microphone's, out of the speakers whose monitor is the
// computer's audio; parec records the microphone alongside as the reference. The app records for
// SOAK_SECONDS (2700 unless set) through its window; then every burst interval of each side in its
// WAV must be 10.000 s within 1 ms and the WAV as long as the stretch of the microphone it covers
// within 50 ms. A failed run leaves the WAV and parec's recording beside the app's log in
// E2E_ARTIFACTS. Run by hand inside the headless desktop:
//
//   CORVANA_APP=build/release/src/app/corvana tests/e2e/env/desktop-env run -- \
//     node tests/e2e/soak/recording-keeps-time.mjs
import { spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readdir, stat } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { recordingsDir } from '../lib/corvana.mjs';
import { artifactsDir, startGroup } from '../lib/fixtures.mjs';
import { button, checkbox, click, keyField } from '../lib/page.mjs';
import { check, run, waitFor } from '../lib/system.mjs';

const kHere = path.dirname(fileURLToPath(import.meta.url));
const kSeconds = Number(process.env.SOAK_SECONDS ?? 2700);
const kInterval = 10;
const kMaxIntervalErrorMs = 1;
const kMaxLengthErrorMs = 50;
// The source outlasts the recording by the app's start, the settings and the stop.
const kSourceSeconds = kSeconds + 60;

function log(line) {
  console.log(`soak: ${new Date().toISOString()} ${line}`);
}

// Noise that places any two seconds of the recording in the reference (a fresh draw each call, so
// the two sides never correlate), with a burst at `burstAt` s and every 10 s after it.
async function makeSource(dir, name, burstAt) {
  const burst = path.join(dir, `${name}-burst.wav`);
  await check('sox', [
    '-n', '-r', '48000', '-c', '2', burst,
    'synth', '0.02', 'sine', '1000', 'vol', '0.7', 'pad', String(burstAt), String(kInterval - burstAt - 0.02),
  ]);
  const file = path.join(dir, `${name}.wav`);
  const copies = Math.ceil(kSourceSeconds / kInterval);
  await check(
    'sox',
    [
      '-m',
      `|sox -n -r 48000 -c 2 -p synth ${kSourceSeconds} brownnoise vol 0.05`,
      `|sox ${burst} -p repeat ${copies - 1}`,
      file,
      'trim', '0', String(kSourceSeconds),
    ],
    { timeout: 0 },
  );
  return file;
}

function startProcess(file, args, out = null) {
  const child = spawn(file, args, { stdio: ['ignore', out ? 'pipe' : 'ignore', 'inherit'] });
  if (out) child.stdout.pipe(createWriteStream(out));
  const ended = new Promise((resolve) => child.once('exit', resolve));
  return {
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await ended;
    },
  };
}

async function theRecording(home) {
  const names = (await readdir(recordingsDir(home))).filter((name) => name.endsWith('.wav'));
  if (names.length !== 1) throw new Error(`expected one recording, found ${names.join(', ') || 'none'}`);
  return path.join(recordingsDir(home), names[0]);
}

async function main() {
  const work = await mkdtemp(path.join(process.env.E2E_DIR, 'soak-'));
  log(`making ${kSourceSeconds} s of source in ${work}`);
  const microphoneSource = await makeSource(work, 'microphone', 5);
  const computerSource = await makeSource(work, 'computer', 0);

  const group = await startGroup('soak', { screenshot: false });
  const players = [];
  let reference = null;
  try {
    const { driver, home, app } = group;
    await click(driver, 'Settings');
    const option = await checkbox(driver, 'Also record computer audio');
    if (!(await option.isSelected())) await option.click();
    await waitFor('the computer audio option to be ticked', () => option.isSelected());
    await click(driver, 'Back');

    players.push(startProcess('paplay', [`--device=${process.env.E2E_MIC_SINK}`, microphoneSource]));
    players.push(startProcess('paplay', ['--device=speakers', computerSource]));
    await sleep(300);
    const referenceFile = path.join(work, 'parec.raw');
    reference = startProcess(
      'parec',
      [`--device=${process.env.E2E_MIC}`, '--rate=16000', '--channels=1', '--format=s16le', '--latency-msec=20'],
      referenceFile,
    );
    await sleep(500);

    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    const started = Date.now();
    log(`recording for ${kSeconds} s`);
    await app.waitForOutput(/Recording computer audio from: Monitor of Test Speakers/, 20000);
    await sleep(kSeconds * 1000 - (Date.now() - started));
    await click(driver, 'Stop recording');
    const realSeconds = (Date.now() - started) / 1000;
    // Without a key the app opens the settings once the recording is complete.
    await keyField(driver, 120000);
    await sleep(500);
    await reference.stop();
    for (const player of players) await player.stop();

    const wav = await theRecording(home);
    log(`recorded ${realSeconds.toFixed(3)} s of wall time into ${wav} (${(await stat(wav)).size} bytes)`);
    const minBursts = Math.floor(kSeconds / kInterval) - 1;
    const result = await run(
      '/usr/bin/python3',
      [path.join(kHere, 'keeps_time.py'), wav, referenceFile, String(kInterval), String(minBursts),
        String(kMaxIntervalErrorMs), String(kMaxLengthErrorMs)],
      { timeout: 0 },
    );
    process.stdout.write(`  wall time between Start and Stop, s  ${realSeconds.toFixed(3)}\n${result.stdout}`);
    if (result.stderr) process.stderr.write(result.stderr);
    if (result.code === 0) {
      log('the recording kept time');
      return 0;
    }
    await mkdir(artifactsDir(), { recursive: true });
    await copyFile(wav, path.join(artifactsDir(), 'soak.wav'));
    await copyFile(referenceFile, path.join(artifactsDir(), 'soak-parec.raw'));
    log(`the recording did not keep time; the WAV and parec's recording are in ${artifactsDir()}`);
    return 1;
  } finally {
    await reference?.stop();
    for (const player of players) await player.stop();
    await group.finish();
  }
}

process.exitCode = await main().catch((error) => {
  console.error(`soak: ${error.stack ?? error}`);
  return 1;
});
