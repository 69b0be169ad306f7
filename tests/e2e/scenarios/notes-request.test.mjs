// What the settings add to the request Gemini gets: chosen in the settings view, sent with the next
// summary, kept in the settings file across a restart; the transcript kept with the notes.
import assert from 'node:assert/strict';
import { copyFile, mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { speak } from '../lib/audio.mjs';
import { recordingsDir, settingsFile } from '../lib/corvana.mjs';
import { kApiKey, kNotes, kSentence, restart, startGroup } from '../lib/fixtures.mjs';
import { notesAnswer, standInTranscript } from '../../support/gemini-stand-in.mjs';
import { button, checkbox, click, saveKeyThroughSettings, text, textContaining, xpathLiteral } from '../lib/page.mjs';
import { waitFor } from '../lib/system.mjs';

const kName = 'corvana_20250310_120000.wav';
const kSecond = 'corvana_20250311_120000.wav';

// A form control by the text of its label.
async function labelled(driver, label) {
  const xpath = `//*[@id = //label[normalize-space(.) = ${xpathLiteral(label)}]/@for]`;
  return driver.wait(until.elementLocated(By.xpath(xpath)), 20000);
}

async function choose(driver, label, entry) {
  const list = await labelled(driver, label);
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', list);
  await (await list.findElement(By.xpath(`.//option[normalize-space(.) = ${xpathLiteral(entry)}]`))).click();
}

async function transcribe(driver, name) {
  const toggle = (await textContaining(driver, 'Past Recordings (')).findElement(By.xpath('ancestor::button[1]'));
  if ((await toggle.getAttribute('aria-expanded')) !== 'true') await toggle.click();
  const row = await driver.findElement(By.xpath(`//button[@aria-label=${JSON.stringify(`Transcribe ${name}`)}]/ancestor::li[1]`));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "nearest" });', row);
  await driver.actions().move({ x: 1, y: 1 }).perform();
  await driver.actions().move({ origin: row }).perform();
  await (await button(driver, `Transcribe ${name}`)).click();
}

const storedSettings = async (home) => JSON.parse(await readFile(settingsFile(home), 'utf8'));

describe('the notes request', () => {
  let group;
  let dir;
  before(async () => {
    group = await startGroup('notes-request', {
      prepare: async (home) => {
        dir = recordingsDir(home);
        await mkdir(dir, { recursive: true });
        const spoken = await speak(dir, kName.replace(/\.wav$/, ''), kSentence.voice, kSentence.text);
        await copyFile(spoken, path.join(dir, kSecond));
      },
    });
    group.gemini.replyByDefault(notesAnswer(kNotes));
    await saveKeyThroughSettings(group.driver, kApiKey);
  });
  after(() => group?.finish());

  test('the chosen settings shape the next request, which asks not to be logged, and the transcript is kept', async () => {
    const { driver, gemini, home } = group;
    await choose(driver, 'Notes language', 'Deutsch');
    await choose(driver, 'Kind of meeting', 'Stand-up');
    await textContaining(driver, 'Adds to the instruction: “This meeting is a team stand-up.');
    const names = await labelled(driver, 'Names and terms');
    await names.sendKeys('Zoë Ångström', Key.ENTER, 'Kubernetes');
    const extra = await labelled(driver, 'Extra instructions');
    await extra.sendKeys('Keep it short.');
    await (await checkbox(driver, 'Also write a transcript')).click();
    await waitFor('the stored settings', async () => (await storedSettings(home)).include_transcript === true);
    assert.deepEqual(await storedSettings(home), {
      notes_language: 'de',
      meeting_template: 'stand_up',
      names_and_terms: 'Zoë Ångström\nKubernetes',
      extra_instructions: 'Keep it short.',
      include_transcript: true,
    });
    await click(driver, 'Back');
    await transcribe(driver, kName);
    await text(driver, kNotes.title, 30000);

    const [call] = gemini.generateCalls;
    const body = JSON.parse(call.body);
    assert.deepEqual(Object.keys(body), ['contents', 'systemInstruction', 'store', 'generationConfig']);
    assert.equal(body.store, false);
    const instruction = body.systemInstruction.parts[0].text;
    assert.ok(instruction.startsWith('You are an expert meeting notes assistant.'), instruction);
    assert.match(instruction, /\n- Write every text of the notes in German \(Deutsch\), whatever language is spoken in the meeting\n- Also write a transcript: /);
    assert.match(instruction, /\n\nThis meeting is a team stand-up\. /);
    assert.ok(
      instruction.endsWith(
        '\n\nSpell these names and terms exactly as written here:\n- Zoë Ångström\n- Kubernetes' +
          '\n\nFurther instructions from the user:\nKeep it short.',
      ),
      instruction,
    );
    const schema = body.generationConfig.responseSchema;
    assert.deepEqual(Object.keys(schema.properties), ['title', 'attendees', 'summary', 'action_items', 'decisions', 'transcript']);

    const notesFile = path.join(dir, kName.replace(/\.wav$/, '.notes.json'));
    const saved = await waitFor('the notes file', () => readFile(notesFile, 'utf8').catch(() => null));
    assert.deepEqual(JSON.parse(saved).transcript, standInTranscript(kNotes));
  });

  test('after a restart the settings show as chosen; with logging allowed the request carries no store member', async () => {
    const { gemini } = group;
    await restart(group);
    const { driver, home } = group;
    await click(driver, 'Settings');
    assert.equal(await (await labelled(driver, 'Notes language')).getAttribute('value'), 'de');
    assert.equal(await (await labelled(driver, 'Kind of meeting')).getAttribute('value'), 'stand_up');
    const logging = await checkbox(driver, "Let Google keep my requests in AI Studio's logs");
    assert.equal(await logging.isSelected(), false);
    await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', logging);
    await logging.click();
    await waitFor('the stored logging choice', async () => (await storedSettings(home)).allow_request_logging === true);
    await click(driver, 'Back');
    const before = gemini.generateCalls.length;
    await transcribe(driver, kSecond);
    await text(driver, kNotes.title, 30000);
    const body = JSON.parse(gemini.generateCalls[before].body);
    assert.deepEqual(Object.keys(body), ['contents', 'systemInstruction', 'generationConfig']);
  });
});
