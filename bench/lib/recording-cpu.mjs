// The CPU of all the app's processes while it records the microphone and the computer's audio,
// with the window shown (the running time and two level meters drawn) and then hidden from the
// tray, in one recording. Speech plays into the desktop's test microphone and its speakers, whose
// monitor is the computer's audio, for as long as it runs, so that both meters move as in a meeting.
import { spawn } from 'node:child_process';
import { rm } from 'node:fs/promises';
import path from 'node:path';
import { writeRecording } from '../../tests/e2e/lib/speech-recording.mjs';
import { startGroup } from '../../tests/e2e/lib/fixtures.mjs';
import { button, checkbox, click, meterValue, text } from '../../tests/e2e/lib/page.mjs';
import { waitFor } from '../../tests/e2e/lib/system.mjs';
import { sampleTreeCpu } from './process-cpu.mjs';

// The bottom of the page's meters: a source that reads above it is heard.
const kMeterFloorDbfs = -60;
// Long enough for the window and page to finish what a change of screen or of visibility starts.
const kSettleMs = 3000;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Plays `file` into `device` again and again until `stop()`, which waits for the last player. */
function playOnLoop(device, file) {
  let stopped = false;
  let player = null;
  const next = () => {
    if (stopped) return Promise.resolve();
    player = spawn('paplay', [`--device=${device}`, file], { stdio: 'ignore' });
    return new Promise((resolve) => player.once('exit', resolve)).then(next);
  };
  const loop = next();
  return {
    async stop() {
      stopped = true;
      player?.kill('SIGTERM');
      await loop;
    },
  };
}

async function measured(pid, ms) {
  const sample = sampleTreeCpu(pid);
  await pause(ms);
  return sample.stop();
}

/**
 * One app, one recording: answers the CPU figures (`sampleTreeCpu`) of `idleMs` with the window
 * shown before the recording, and of `recordingMs` each with the window shown and hidden during it.
 */
export async function measureRecordingCpu({ scratch, minute, idleMs, recordingMs }) {
  const speech = path.join(scratch, 'cpu-speech.wav');
  await writeRecording(speech, 1, minute);
  const group = await startGroup('bench-recording-cpu', {
    // As in the hand-off's rows: drawn as a user's window is, so no screenshot is taken.
    env: { CORVANA_LOG: 'error', CORVANA_AUTOMATION_DRAWING: 'user' },
    screenshot: false,
  });
  const players = [];
  try {
    const { driver, app } = group;
    await click(driver, 'Settings');
    const computerAudio = await checkbox(driver, 'Also record computer audio');
    await computerAudio.click();
    await waitFor('the computer audio option to be ticked', () => computerAudio.isSelected());
    await click(driver, 'Back');
    await text(driver, 'Click to start recording');
    await pause(kSettleMs);
    const idle = await measured(app.pid, idleMs);

    players.push(playOnLoop(process.env.E2E_MIC_SINK, speech), playOnLoop('@DEFAULT_SINK@', speech));
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    // Both meters must move, or the figure would be of a recording that draws less than a meeting's.
    for (const meter of ['Microphone level', 'Computer audio level']) {
      await waitFor(`the ${meter} to rise`, async () => ((await meterValue(driver, meter)) ?? kMeterFloorDbfs) > kMeterFloorDbfs);
    }
    await pause(kSettleMs);
    const shown = await measured(app.pid, recordingMs);

    await app.tray.activate();
    await app.waitForWindow(false);
    await pause(kSettleMs);
    const hidden = await measured(app.pid, recordingMs);
    return { idle, shown, hidden };
  } finally {
    await Promise.all(players.map((player) => player.stop()));
    await group.finish();
    await rm(group.home, { recursive: true, force: true });
    await rm(speech, { force: true });
  }
}
