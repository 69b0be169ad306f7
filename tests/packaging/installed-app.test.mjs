// The program as the package installed it, started the way a desktop session starts it: the
// executable from /usr/bin, its page compiled in, its icon from the installed hicolor theme.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { appPath, kWindowTitle } from '../e2e/lib/corvana.mjs';
import { startGroup } from '../e2e/lib/fixtures.mjs';
import { hasButton, text } from '../e2e/lib/page.mjs';
import { check } from '../e2e/lib/system.mjs';

describe('installed package', () => {
  let group;
  before(async () => {
    group = await startGroup('installed');
  });
  after(() => group?.finish());

  test('runs the installed program', () => {
    assert.equal(appPath(), '/usr/bin/corvana');
  });

  test('the tray icon registers and the window shows the recorder screen', async () => {
    const { app, driver } = group;
    assert.equal(app.tray.props.Status, 'Active');
    await text(driver, 'Click to start recording');
    assert.ok(await hasButton(driver, 'Start recording'));
  });

  test('the window carries the icon the theme finds under the identifier', async () => {
    const window = (await check('xdotool', ['search', '--onlyvisible', '--name', `^${kWindowTitle}$`])).trim();
    const icon = await check('xprop', ['-id', window.split('\n')[0], '_NET_WM_ICON']);
    assert.match(icon, /^_NET_WM_ICON\(CARDINAL\) = \s*Icon \(\d+ x \d+\)/);
  });

  test('"Quit Corvana" ends it with code 0', async () => {
    assert.equal(await group.app.quitFromTray(), 0);
  });
});
