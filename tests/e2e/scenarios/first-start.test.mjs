// A first start on a fresh account: the tray icon, the hidden window and the recorder screen
// before any key or recording exists.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startGroup } from '../lib/fixtures.mjs';
import { hasButton, hasText, text, textContaining } from '../lib/page.mjs';

describe('first start', () => {
  let group;
  before(async () => {
    group = await startGroup('first-start', { attach: false });
  });
  after(() => group?.finish());

  test('the tray icon registers with its tooltip and a two-item menu', () => {
    const { tray } = group.app;
    assert.equal(tray.props.Status, 'Active');
    const tooltip = tray.props.ToolTip ?? {};
    assert.ok(
      [tooltip.title, tooltip.description].includes('Corvana – Meeting Summarizer'),
      `tooltip ${JSON.stringify(tooltip)}`,
    );
    assert.deepEqual(tray.menuLabels, ['Show/Hide', 'Quit Corvana']);
  });

  test('the window starts hidden; Activate shows it and Activate again hides it', async () => {
    const { app } = group;
    assert.equal(await app.isWindowVisible(), false);
    await app.tray.activate();
    await app.waitForWindow(true);
    await app.tray.activate();
    await app.waitForWindow(false);
    await app.tray.clickMenuItem('Show/Hide');
    await app.waitForWindow(true);
  });

  test('the recorder screen shows the no-key hint and a closed, empty list', async () => {
    const driver = await group.app.attach();
    group.driver = driver;
    await text(driver, 'Click to start recording');
    await textContaining(driver, 'Set your Gemini API key in');
    assert.ok(await hasButton(driver, 'Start recording'));
    const listHeader = await textContaining(driver, 'Past Recordings (0)');
    assert.equal(await hasText(driver, 'No recordings in ~/Documents/Corvana/'), false);
    await listHeader.click();
    await text(driver, 'No recordings in ~/Documents/Corvana/');
  });
});
