import { describe, expect, test } from 'vitest';
import { pageSession, style, type OpenOptions, type OpenPage } from './harness';

const openPage = pageSession();

async function start(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.locator('.cv-screen').waitFor();
  return open;
}

describe('panel and start-up', () => {
  // A Secret Service that never answers held the window empty until the keyring's deadline.
  test('the recorder screen shows at once while the key is read, and a recording can start', async () => {
    const open = await openPage({ answers: { 'shell:credential_get': { defer: true } } });
    const { page, calls, release, screenshot } = open;
    const start = page.getByRole('button', { name: 'Start recording' });
    await start.waitFor();
    const checking = page.getByRole('status').filter({ hasText: 'Gemini API key: checking…' });
    expect(await checking.count()).toBe(1);
    expect(await page.getByText('Set your Gemini API key in').count()).toBe(0);
    await screenshot('key-checking');
    await start.click();
    await expect.poll(async () => (await calls('start_recording')).length).toBe(1);
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    await release('shell:credential_get', { result: null });
  });

  test('one 400 × 520 dark rounded panel on a transparent document that never scrolls', async () => {
    const { page } = await start();
    const panel = page.locator('.cv-panel');
    expect(await panel.boundingBox()).toEqual({ x: 0, y: 0, width: 400, height: 520 });
    const looks = await panel.evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.backgroundColor, s.borderTopWidth, s.borderTopColor, s.borderTopLeftRadius, s.overflow];
    });
    expect(looks).toEqual(['rgb(13, 15, 20)', '1px', 'rgb(42, 46, 58)', '16px', 'hidden']);
    const documentLooks = await page.evaluate(() =>
      [document.documentElement, document.body].map((el) => {
        const s = getComputedStyle(el);
        return [s.backgroundColor, s.userSelect, s.overflow, s.margin];
      }),
    );
    expect(documentLooks).toEqual([
      ['rgba(0, 0, 0, 0)', 'none', 'hidden', '0px'],
      ['rgba(0, 0, 0, 0)', 'none', 'hidden', '0px'],
    ]);
    expect(await style(page, 'body', 'font-family')).toMatch(/^Inter, system-ui/);
  });

  test('dragging across text selects nothing on any screen', async () => {
    const { page } = await start();
    const dragAcross = async () => {
      await page.mouse.move(10, 120);
      await page.mouse.down();
      await page.mouse.move(390, 400, { steps: 5 });
      await page.mouse.up();
      return page.evaluate(() => window.getSelection()?.toString() ?? '');
    };
    expect(await dragAcross()).toBe('');
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect(await dragAcross()).toBe('');
    await page.keyboard.press('Control+A');
    expect(await page.evaluate(() => window.getSelection()?.toString() ?? '')).toBe('');
  });
});

describe('header', () => {
  test('a press on the bar itself drags the window; presses on its items do not', async () => {
    const { page, calls } = await start();
    const header = page.locator('.cv-recorder-header');
    expect(await style(page, '.cv-recorder-header', 'cursor')).toBe('grab');
    expect(await style(page, '.cv-settings-button', 'cursor')).toBe('pointer');
    await page.getByText('Corvana', { exact: true }).click();
    await page.getByRole('img', { name: /^Status/ }).click();
    expect(await calls('shell:window_start_dragging')).toHaveLength(0);
    await header.click({ position: { x: 200, y: 10 } });
    expect(await calls('shell:window_start_dragging')).toEqual([{ name: 'shell:window_start_dragging', args: {} }]);
    await page.getByRole('button', { name: 'Settings' }).click({ button: 'right' });
    expect(await calls('shell:window_start_dragging')).toHaveLength(1);
  });

  test('a double click on the bar asks to toggle maximisation', async () => {
    const { page, calls } = await start();
    await page.locator('.cv-recorder-header').dblclick({ position: { x: 200, y: 10 } });
    expect(await calls('shell:window_toggle_maximize')).toHaveLength(1);
    await page.getByText('Corvana', { exact: true }).dblclick();
    expect(await calls('shell:window_toggle_maximize')).toHaveLength(1);
  });

  test('the headers of the other screens are no drag region', async () => {
    const { page, calls } = await start();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.locator('.cv-settings-header').click({ position: { x: 300, y: 10 } });
    expect(await calls('shell:window_start_dragging')).toHaveLength(0);
  });
});

describe('keyboard', () => {
  test.each([
    { platform: 'linux', caps: ['Ctrl', '⇧', 'R'], keys: 'Control+Shift+KeyR', other: 'Meta+Shift+KeyR' },
    { platform: 'macos', caps: ['⌘', '⇧', 'R'], keys: 'Meta+Shift+KeyR', other: 'Control+Shift+KeyR' },
  ])('on $platform the caps read $caps and the keys toggle recording', async ({ platform, caps, keys, other }) => {
    const { page, calls, screenshot } = await start({ answers: { 'shell:platform': { result: platform } } });
    const capsLocator = page.locator('.cv-key-cap');
    await expect.poll(() => capsLocator.allTextContents()).toEqual(caps);
    expect(await style(page, '.cv-key-cap', 'font-family')).toMatch(/^ui-monospace/);
    await screenshot(`recorder-idle-keys-${platform}`);
    await page.keyboard.press(other);
    expect(await calls('start_recording')).toHaveLength(0);
    await page.keyboard.press(keys);
    await page.getByRole('button', { name: 'Stop recording' }).waitFor();
    await page.keyboard.press(keys);
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect(await calls('stop_recording')).toHaveLength(1);
    await page.keyboard.press(keys);
    await page.getByRole('timer').waitFor();
    expect(await calls('start_recording')).toHaveLength(2);
    expect(await page.getByRole('button', { name: 'New Recording' }).count()).toBe(0);
  });

  test('the keys act on the settings view, in a text field too, and a start shows the running time', async () => {
    const { page, calls } = await start();
    const settings = page.getByRole('button', { name: 'Settings', exact: true });
    const keyField = page.getByLabel('Personal Gemini API Key (Required)');
    await settings.click();
    await keyField.click();
    await page.keyboard.press('Control+Shift+KeyR');
    await page.getByRole('timer').waitFor();
    expect(await calls('start_recording')).toHaveLength(1);

    await settings.click();
    await keyField.click();
    await page.keyboard.press('Control+Shift+KeyR');
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    expect(await calls('stop_recording')).toHaveLength(1);
    expect(await calls('read_audio_file')).toHaveLength(1);
  });

  test('without the platform the hint is not shown', async () => {
    const { page } = await start({ answers: { 'shell:platform': { error: 'Command shell:platform not found' } } });
    await page.getByRole('button', { name: 'Start recording' }).waitFor();
    expect(await page.locator('.cv-key-cap').count()).toBe(0);
  });

  test('every control is reached with Tab and shows an accent focus ring', async () => {
    const { page, screenshot } = await start({ answers: { 'shell:credential_get': { result: null } } });
    const reached: string[] = [];
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press('Tab');
      reached.push(
        await page.evaluate(() => {
          const el = document.activeElement as HTMLElement;
          const s = getComputedStyle(el);
          return `${el.getAttribute('aria-label') ?? el.textContent?.trim()}|${s.outlineStyle}|${s.outlineColor}`;
        }),
      );
      if (i === 2) await screenshot('recorder-focus-ring');
    }
    const ring = 'solid|rgb(108, 92, 231)';
    expect(reached).toEqual([
      `Settings|${ring}`,
      `Settings|${ring}`,
      `Start recording|${ring}`,
      `Past Recordings (0)▾|${ring}`,
    ]);
    await page.keyboard.press('Enter');
    await page.getByText('No recordings in ~/Documents/Corvana/').waitFor();
  });
});
