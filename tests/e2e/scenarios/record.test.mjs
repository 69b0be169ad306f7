// One meeting from the record button to the notes: real speech through the test microphone, the
// request as the Gemini stand-in receives it, the notes view and the clipboard.
import assert from 'node:assert/strict';
import { mkdtemp, readdir, readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { loudness, parseWav, playIntoMicrophone, recognisedWords, speak } from '../lib/audio.mjs';
import { recordingsDir } from '../lib/corvana.mjs';
import { notesAnswer } from '../../support/gemini-stand-in.mjs';
import {
  kApiKey, kColours, kNotes, kNotesMarkdown, kSentence, startGroup,
} from '../lib/fixtures.mjs';
import {
  button, click, colours, hasButton, meterValue, saveKeyThroughSettings, text, textContaining, waitForElapsed, xpathLiteral,
} from '../lib/page.mjs';
import { clipboardText, waitFor } from '../lib/system.mjs';

const kConsentMessage = "I'm recording this call to take notes; tell me if you'd rather I didn't";

describe('record', () => {
  let group;
  let scratch;
  before(async () => {
    group = await startGroup('record');
    group.gemini.replyByDefault(notesAnswer(kNotes));
    scratch = await mkdtemp(path.join(process.env.E2E_DIR, 'record-audio-'));
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(() => group?.finish());

  test('five seconds of speech reach the stand-in once, as a 16 kHz mono WAV that holds the words', async (t) => {
    const { driver, gemini, home } = group;
    const speech = await speak(scratch, 'sentence', kSentence.voice, kSentence.text);
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await playIntoMicrophone(speech);
    await waitForElapsed(driver, 5);
    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 60000);

    assert.equal(gemini.generateCalls.length, 1);
    const [call] = gemini.generateCalls;
    assert.equal(call.url, '/v1beta/models/gemini-3.8-flash:generateContent');
    assert.equal(call.headers['x-goog-api-key'], kApiKey);
    assert.match(call.headers['content-type'], /^application\/json/);
    const body = JSON.parse(call.body);
    // Asked by default not to keep the request in AI Studio's logs, as Google's SDK asks it.
    assert.deepEqual(Object.keys(body), ['contents', 'systemInstruction', 'store', 'generationConfig']);
    assert.equal(body.store, false);
    const [audioPart, promptPart] = body.contents[0].parts;
    assert.equal(audioPart.inlineData.mimeType, 'audio/wav');
    assert.equal(promptPart.text, 'Please analyze this meeting recording and extract structured notes.');

    const bytes = Buffer.from(audioPart.inlineData.data, 'base64');
    const wav = parseWav(bytes);
    assert.deepEqual(
      [wav.format, wav.channels, wav.sampleRate, wav.bitsPerSample, wav.dataOffset],
      [1, 1, 16000, 16, 44],
    );
    assert.equal(wav.riffSize, bytes.length - 8);
    assert.equal(wav.dataSize, bytes.length - 44);
    assert.ok(wav.seconds > 4.5 && wav.seconds < 7.5, `recorded ${wav.seconds} s`);
    const level = loudness(wav.samples, 16000);
    assert.ok(level.peakDbfs > -30, `peak ${level.peakDbfs} dBFS`);
    assert.ok(level.loudShare > 0.15 && level.loudShare < 0.8, `speech in ${level.loudShare} of the recording`);

    const sent = path.join(scratch, 'sent.wav');
    await writeFile(sent, bytes);
    const words = await recognisedWords(sent);
    const heard = kSentence.keywords.filter((w) => words.includes(w));
    t.diagnostic(
      `recorded ${wav.seconds.toFixed(2)} s, peak ${level.peakDbfs.toFixed(1)} dBFS, ` +
        `speech in ${(level.loudShare * 100).toFixed(0)} %, heard "${words.join(' ')}"`,
    );
    assert.ok(heard.length >= 2, `heard "${words.join(' ')}"`);

    // The recording, and beside it the notes kept for it: nothing else.
    const files = (await readdir(recordingsDir(home))).sort();
    const recordings = files.filter((name) => name.endsWith('.wav'));
    assert.equal(recordings.length, 1);
    assert.match(recordings[0], /^corvana_\d{8}_\d{6}\.wav$/);
    assert.deepEqual(files, [`.${recordings[0].replace(/\.wav$/, '.ogg')}`, recordings[0].replace(/\.wav$/, '.notes.json'), recordings[0]]);
    assert.ok((await readFile(path.join(recordingsDir(home), recordings[0]))).equals(bytes));
  });

  test('the notes view shows the title, attendees, summary, coloured action items and decisions', async () => {
    const { driver } = group;
    for (const name of kNotes.attendees) await text(driver, name);
    await text(driver, kNotes.summary);
    for (const item of kNotes.action_items) {
      await text(driver, item.task);
      await text(driver, `→ ${item.assignee}`);
    }
    for (const decision of kNotes.decisions) await text(driver, decision);
    // Each badge is its colour's tint; the high one's text is lighter than its red tint to read on it.
    const expected = {
      high: { text: kColours.highPriority, tint: kColours.recording },
      medium: { text: kColours.warning, tint: kColours.warning },
      low: { text: kColours.success, tint: kColours.success },
    };
    for (const [priority, colour] of Object.entries(expected)) {
      const badge = await driver.findElement(
        By.xpath(
          `//*[translate(normalize-space(.), 'HIGMEDULOW', 'higmedulow')=${xpathLiteral(priority)} and not(*)]`,
        ),
      );
      const style = await colours(driver, badge);
      const shown = await badge.getText();
      assert.ok(
        shown === priority.toUpperCase() || style.textTransform === 'uppercase',
        `${priority} badge reads "${shown}" with text-transform ${style.textTransform}`,
      );
      assert.equal(style.color, colour.text, `${priority} text colour`);
      assert.equal(style.background, colour.tint.replace('rgb(', 'rgba(').replace(')', ', 0.2)'), `${priority} background`);
    }
  });

  test('"Markdown" puts exactly the Markdown notes on the clipboard', async () => {
    const { driver } = group;
    await click(driver, 'Markdown');
    await textContaining(driver, 'Copied ✓');
    assert.equal(await clipboardText(), kNotesMarkdown);
  });

  test('a recording offers the consent message to copy; "Don\'t show again" keeps the notice away for good', async () => {
    const { driver, home } = group;
    await click(driver, 'New Recording');
    await click(driver, 'Start recording');
    await click(driver, 'Copy consent message');
    await waitFor('the consent message on the clipboard', async () => (await clipboardText()) === kConsentMessage);
    await click(driver, "Don't show again");
    await waitFor('the notice to go', async () => !(await hasButton(driver, 'Copy consent message')));
    const settings = path.join(home, '.local/share/dev.corvana.Corvana/corvana-settings.json');
    await waitFor('the choice in the settings file', async () =>
      JSON.parse(await readFile(settings, 'utf8')).consent_notice_dismissed === true);
    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 60000);
  });

  test('the microphone\'s meter rises while the microphone plays and falls back after', async (t) => {
    const { driver } = group;
    const speech = await speak(scratch, 'meter', kSentence.voice, kSentence.text);
    await click(driver, 'New Recording');
    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    assert.equal(await hasButton(driver, 'Copy consent message'), false, 'the notice dismissed for good stays away');
    const meter = () => meterValue(driver, 'Microphone level');
    // The test microphone is silent until something plays into it.
    await waitFor('the silent microphone at the bottom of its meter', async () => (await meter()) === -60);

    const readings = [];
    let playing = true;
    const played = playIntoMicrophone(speech).finally(() => {
      playing = false;
    });
    while (playing) {
      readings.push(await meter());
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await played;
    await waitFor('the meter to fall back once the speech ended', async () => (await meter()) === -60, {
      timeoutMs: 10000,
    });
    t.diagnostic(`meter while speaking: ${readings.join(' ')}`);
    assert.ok(Math.max(...readings) > -30, `loudest reading ${Math.max(...readings)} dB`);
    assert.ok(new Set(readings).size >= 5, `${new Set(readings).size} distinct readings`);

    await click(driver, 'Stop recording');
    await text(driver, kNotes.title, 60000);
  });
});
