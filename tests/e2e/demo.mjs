// A short two-person meeting, played into the test microphone, recorded and summarized by the real
// app. Leaves the recording, the notes as Markdown and JSON (as the app itself copied them) and a
// screenshot of each screen in $DEMO_OUTPUT. Runs inside tests/e2e/env/desktop-env (scripts/demo).
import { copyFile, mkdtemp, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { joinWithPauses, playIntoMicrophone, readWav, speak } from './lib/audio.mjs';
import { Corvana, makeHome, recordingsDir } from './lib/corvana.mjs';
import { GeminiStandIn, notesAnswer } from '../support/gemini-stand-in.mjs';
import {
  button, chooseOption, click, keyField, screenshot, text, textContaining,
} from './lib/page.mjs';
import { clearStoredKey, clipboardText, waitFor } from './lib/system.mjs';

const kGoogle = 'https://generativelanguage.googleapis.com';

const kMeeting = [
  ['rms', 'good morning everyone. this is the weekly budget review.'],
  ['slt', 'thanks. the budget review is on friday, before the release.'],
  ['rms', 'we agreed to hire two engineers next month.'],
  ['slt', 'i will send the revised budget to finance by thursday.'],
  ['rms', 'and i will post the job openings this week.'],
];

// What the stand-in answers: notes a model could have taken from the meeting above.
const kDemoNotes = {
  title: 'Weekly budget review',
  attendees: ['Speaker 1', 'Speaker 2'],
  summary:
    'The weekly budget review confirmed that the review itself takes place on Friday, before the release. ' +
    'The team agreed to hire two engineers next month. ' +
    'The revised budget goes to finance by Thursday and the job openings are posted this week.',
  action_items: [
    { task: 'Send the revised budget to finance', assignee: 'Speaker 2', priority: 'high' },
    { task: 'Post the job openings', assignee: 'Speaker 1', priority: 'medium' },
  ],
  decisions: ['The budget review is on Friday, before the release', 'Hire two engineers next month'],
};

const output = process.env.DEMO_OUTPUT;
const say = (line) => console.log(`demo: ${line}`);

async function googleReachable() {
  try {
    await fetch(kGoogle, { method: 'HEAD', signal: AbortSignal.timeout(5000) });
    return true;
  } catch {
    return false;
  }
}

async function shoot(driver, name) {
  // Lets transitions (the list marker's turn, colour fades) finish before the picture.
  await new Promise((resolve) => setTimeout(resolve, 400));
  const file = path.join(output, `${name}.png`);
  await writeFile(file, await screenshot(driver));
  say(`screenshot ${file}`);
}

async function copied(driver, label) {
  await click(driver, label);
  await textContaining(driver, 'Copied ✓');
  return clipboardText();
}

async function main() {
  const realKey = process.env.GEMINI_API_KEY;
  const useGoogle = Boolean(realKey) && (await googleReachable());
  const key = useGoogle ? realKey : 'AIzaSyDemo-stand-in-key-000000000';
  let standIn = null;
  if (useGoogle) {
    say('summarizing with the real Gemini API');
  } else {
    if (realKey) say(`${kGoogle} is not reachable; summarizing with the local stand-in instead`);
    standIn = await new GeminiStandIn().start();
    // A short pause lets the summarizing screen be photographed, as a real model takes a while.
    standIn.replyByDefault(notesAnswer(kDemoNotes, 2500));
  }

  const scratch = await mkdtemp(path.join(process.env.E2E_DIR, 'demo-'));
  const lines = [];
  for (const [i, [voice, sentence]] of kMeeting.entries()) lines.push(await speak(scratch, `line${i}`, voice, sentence));
  const meeting = await joinWithPauses(path.join(scratch, 'meeting.wav'), lines, 0.7);
  say(`meeting of ${(await readWav(meeting)).seconds.toFixed(1)} s in two voices`);

  await clearStoredKey();
  const home = await makeHome('demo');
  const app = await Corvana.launch({ home, geminiBaseUrl: standIn?.baseUrl });
  try {
    const driver = await app.attach();
    await text(driver, 'Click to start recording');
    await shoot(driver, '1-recorder-first-start');

    await click(driver, 'Settings');
    await waitFor('the device list', async () => (await chooseOption(driver, 'Test Microphone').catch(() => null)) !== null);
    const field = await keyField(driver);
    await field.click();
    await field.sendKeys(key);
    await click(driver, 'Save Key');
    await text(driver, 'API key saved successfully');
    await shoot(driver, '2-settings');
    await click(driver, 'Back');

    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await playIntoMicrophone(meeting);
    await shoot(driver, '3-recording');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await click(driver, 'Stop recording');
    await textContaining(driver, 'Summarizing with Gemini', 30000).catch(() => null);
    if (standIn) await shoot(driver, '4-summarizing');

    await button(driver, 'New Recording', 300000);
    await shoot(driver, '5-notes');
    await writeFile(path.join(output, 'notes.md'), await copied(driver, 'Markdown'));
    await writeFile(path.join(output, 'notes.json'), await copied(driver, 'JSON'));

    await click(driver, 'New Recording');
    await (await textContaining(driver, 'Past Recordings (')).click();
    // The row names the recording's file under its meeting's title.
    await textContaining(driver, 'corvana_');
    await shoot(driver, '6-past-recordings');

    // The notes are kept beside the recording, so the folder holds more than the WAV.
    const recording = (await readdir(recordingsDir(home))).find((name) => name.endsWith('.wav'));
    if (recording === undefined) throw new Error(`no recording in ${recordingsDir(home)}`);
    await copyFile(path.join(recordingsDir(home), recording), path.join(output, recording));
    const wav = await readWav(path.join(output, recording));
    say(`recording ${path.join(output, recording)} (${wav.seconds.toFixed(1)} s, ${wav.sampleRate} Hz, ${wav.channels} channel)`);
    say(`notes ${path.join(output, 'notes.md')} and ${path.join(output, 'notes.json')}`);
    const code = await app.quitFromTray();
    if (code !== 0) throw new Error(`corvana exited with ${code}`);
  } finally {
    await app.stop();
    await writeFile(path.join(output, 'app.log'), app.output);
    await standIn?.close();
  }
  say(`everything is in ${output}`);
}

await main();
