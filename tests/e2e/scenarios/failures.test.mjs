// What the user sees when a step fails: Gemini errors and a retry that succeeds, a microphone
// that vanishes during a recording (the recording goes on from the default one, and says so), and a
// capture that cannot begin.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { parseWav } from '../lib/audio.mjs';
import { jsonErrorAnswer, notesAnswer, textErrorAnswer } from '../../support/gemini-stand-in.mjs';
import { kApiKey, kNotes, kSecondNotes, startGroup } from '../lib/fixtures.mjs';
import {
  button, chooseOption, click, hasButton, hasText, saveKeyThroughSettings, text, waitForElapsed,
} from '../lib/page.mjs';
import { check, run, waitFor } from '../lib/system.mjs';

const kRetry = '↻ Retry Summarization';
const kUnavailable = 'Gemini is unavailable right now — retry in a few minutes';

async function loadVanishingMicrophone() {
  const out = await check('pactl', [
    'load-module', 'module-remap-source', 'source_name=vanishing', `master=${process.env.E2E_MIC_SINK}.monitor`,
    `source_properties='device.description="Vanishing Microphone"'`,
  ]);
  return out.trim();
}

async function recordFor(driver, seconds) {
  await click(driver, 'Start recording');
  await button(driver, 'Stop recording');
  await waitForElapsed(driver, seconds);
  await click(driver, 'Stop recording');
}

function sentAudio(call) {
  return JSON.parse(call.body).contents[0].parts[0].inlineData.data;
}

describe('failures', () => {
  let group;
  let vanishingModule = null;
  before(async () => {
    group = await startGroup('failures');
    await saveKeyThroughSettings(group.driver, kApiKey);
    await click(group.driver, 'Back');
  });
  after(async () => {
    if (vanishingModule) await run('pactl', ['unload-module', vanishingModule]);
    await group?.finish();
  });

  test('a JSON error shows compactly, a text error wrapped, and the retry then succeeds', async () => {
    const { driver, gemini } = group;
    gemini.reply(
      jsonErrorAnswer(500, { code: 500, message: 'Internal error encountered.', status: 'INTERNAL' }),
      textErrorAnswer(500, 'upstream exploded'),
      notesAnswer(kNotes),
    );
    await recordFor(driver, 1);
    // Said in plain words; the service's answer, compact, behind Details.
    await text(driver, kUnavailable, 30000);
    await (await driver.findElement(By.css('.cv-error__box summary'))).click();
    await text(driver, '{"error":{"code":500,"message":"Internal error encountered.","status":"INTERNAL"}}');
    await click(driver, kRetry);
    await text(driver, kUnavailable, 30000);
    await (await driver.findElement(By.css('.cv-error__box summary'))).click();
    await text(driver, '{"error":{"message":"upstream exploded","code":500,"status":"Internal Server Error"}}');
    await click(driver, kRetry);
    await text(driver, kNotes.title, 30000);
    const calls = gemini.generateCalls;
    assert.equal(calls.length, 3);
    assert.equal(sentAudio(calls[1]), sentAudio(calls[0]));
    assert.equal(sentAudio(calls[2]), sentAudio(calls[0]));
    await click(driver, 'New Recording');
    await text(driver, 'Click to start recording');
  });

  test('a microphone that vanishes mid-recording gives way to the default one, the screen names it, and Stop gives one complete file', async () => {
    const { driver, gemini, app } = group;
    gemini.reply(notesAnswer(kSecondNotes));
    vanishingModule = await loadVanishingMicrophone();
    await click(driver, 'Settings');
    await waitFor('the vanishing microphone in the list', async () =>
      (await chooseOption(driver, 'Vanishing Microphone').catch(() => null)) !== null,
    );
    await click(driver, 'Back');

    await click(driver, 'Start recording');
    await button(driver, 'Stop recording');
    await waitForElapsed(driver, 2);
    await check('pactl', ['unload-module', vanishingModule]);
    // Nobody presses anything: the recording goes on from the default input, and the screen says so.
    await text(driver, 'Now recording from Test Microphone', 5000);
    assert.equal(await hasButton(driver, 'Stop recording'), true);
    assert.equal((await driver.findElements(By.css('[role="alert"]'))).length, 0);
    await waitForElapsed(driver, 4);
    await click(driver, 'Stop recording');
    await text(driver, kSecondNotes.title, 30000);
    assert.match(app.output, /Audio stream error: Entity killed/);

    const bytes = Buffer.from(sentAudio(gemini.generateCalls.at(-1)), 'base64');
    const wav = parseWav(bytes);
    assert.equal(wav.riffSize, bytes.length - 8);
    assert.equal(wav.dataSize, bytes.length - 44);
    // One file across the switch: it runs on past the moment the device went, about two seconds in.
    assert.ok(wav.seconds > 3.5 && wav.seconds < 9, `recorded ${wav.seconds} s`);
    await click(driver, 'New Recording');
  });

  test('a capture that cannot begin fails the start with its reason, and nothing records', async () => {
    // The vanished microphone is still the chosen device, so this capture cannot even begin.
    const { driver, gemini, app, home } = group;
    const callsBefore = gemini.generateCalls.length;
    const folder = `${home}/Documents/Corvana`;
    const filesBefore = (await check('ls', [folder])).trim();
    await click(driver, 'Start recording');
    await text(driver, "Input device 'Vanishing Microphone' not found");
    await button(driver, 'Start recording');
    assert.ok(!(await hasText(driver, '00:01')), 'no running time for a recording that never began');
    assert.match(app.output, /Recording thread error: Input device 'Vanishing Microphone' not found/);
    assert.equal((await check('ls', [folder])).trim(), filesBefore);
    assert.equal(gemini.generateCalls.length, callsBefore);
  });
});
