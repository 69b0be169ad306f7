import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { pageSession, type OpenOptions, type OpenPage } from './harness';

const openPage = pageSession();

interface Finding {
  text: string;
  size: number;
  ratio: number;
  large: boolean;
}

// Every text the page shows now, with its size and its contrast against what is drawn behind it:
// the backgrounds of its ancestors laid over one another, the panel's own at the bottom. Texts
// that cannot be seen (a control faded out until its row is under the pointer) and disabled
// controls, which WCAG leaves out, are skipped; an empty field's placeholder counts as its text.
function findTexts(): Finding[] {
  type Rgba = [number, number, number, number];
  const parse = (value: string): Rgba => {
    const parts = value.match(/[\d.]+/g)!.map(Number);
    return [parts[0]!, parts[1]!, parts[2]!, parts[3] ?? 1];
  };
  const over = (top: Rgba, below: Rgba): Rgba => {
    const a = top[3] + below[3] * (1 - top[3]);
    if (a === 0) return [0, 0, 0, 0];
    const mix = (i: number) => (top[i]! * top[3] + below[i]! * below[3] * (1 - top[3])) / a;
    return [mix(0), mix(1), mix(2), a];
  };
  const luminance = ([r, g, b]: Rgba) => {
    const channel = (c: number) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const backdrop = (element: Element): Rgba => {
    const layers: Rgba[] = [];
    for (let at: Element | null = element; at !== null; at = at.parentElement) {
      layers.push(parse(getComputedStyle(at).backgroundColor));
    }
    // The desktop behind the transparent document is never where text stands: the panel is.
    let colour: Rgba = [13, 15, 20, 1];
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return colour;
  };
  const visible = (element: Element) => {
    for (let at: Element | null = element; at !== null; at = at.parentElement) {
      if (Number(getComputedStyle(at).opacity) === 0) return false;
    }
    return element.checkVisibility({ visibilityProperty: true }) && element.getClientRects().length > 0;
  };
  const disabled = (element: Element) => element.closest(':disabled') !== null;
  const found: Finding[] = [];
  const measure = (element: Element, text: string, colourText: string) => {
    const style = getComputedStyle(element);
    const size = parseFloat(style.fontSize);
    const back = backdrop(element);
    const fore = over(parse(colourText), back);
    const [light, dark] = [luminance(fore), luminance(back)].sort((a, b) => b - a) as [number, number];
    const bold = Number(style.fontWeight) >= 700;
    found.push({ text, size, ratio: (light + 0.05) / (dark + 0.05), large: size >= 24 || (bold && size >= 18.66) });
  };
  for (const element of document.querySelectorAll('body *')) {
    if (!visible(element) || disabled(element)) continue;
    const own = [...element.childNodes]
      .filter((node) => node.nodeType === Node.TEXT_NODE)
      .map((node) => node.textContent!.trim())
      .join(' ')
      .trim();
    if (own !== '') measure(element, own, getComputedStyle(element).color);
    if (element instanceof HTMLInputElement && element.value === '' && element.placeholder !== '') {
      measure(element, `placeholder ${element.placeholder}`, getComputedStyle(element, '::placeholder').color);
    }
  }
  return found;
}

async function check(page: Page, screen: string): Promise<void> {
  const texts = await page.evaluate(findTexts);
  expect(texts.length, screen).toBeGreaterThan(0);
  const small = texts.filter((t) => t.size < 12).map((t) => `${t.text} (${t.size}px)`);
  const faint = texts
    .filter((t) => t.ratio < (t.large ? 3 : 4.5))
    .map((t) => `${t.text} (${t.ratio.toFixed(2)}:1)`);
  expect({ screen, small, faint }).toEqual({ screen, small: [], faint: [] });
}

const kName = 'corvana_20250307_090502.wav';
const kPath = `/home/u/Documents/Corvana/${kName}`;
const kBroken = 'corvana_20250308_100000.wav';
const kLibrary: OpenOptions['answers'] = {
  list_recordings: {
    result: [
      { name: kName, path: kPath, size_bytes: 44 + 32000 * 90, modified: '2025-03-07 09:07', id: kName, started_at: Date.UTC(2025, 2, 7, 9, 5, 2) / 1000 },
      { name: kBroken, path: `/home/u/Documents/Corvana/${kBroken}`, size_bytes: 44, modified: '2025-03-08 10:00', id: kBroken, started_at: Date.UTC(2025, 2, 8, 10) / 1000 },
    ],
  },
  list_notes: {
    result: [
      { path: kPath, id: kName, notes: JSON.stringify({ title: 'Weekly sync', attendees: ['Ana'], summary: 'Done.', action_items: [], decisions: [] }) },
      { path: `/home/u/Documents/Corvana/${kBroken}`, id: kBroken, notes: '{"title": ' },
    ],
  },
};

async function start(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage({ ...options, answers: { ...kLibrary, ...options.answers } });
  await open.page.locator('.cv-screen').waitFor();
  return open;
}

describe('every text is at least 12 px and at WCAG AA contrast', () => {
  test('the recorder screen: the no-key hint, an error with its details, the open library with a search', async () => {
    const body = { error: { code: 429, message: 'Quota exceeded', status: 'RESOURCE_EXHAUSTED' } };
    const { page } = await start({ geminiFailure: { status: 429, body } });
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('alert').getByText('Details').click();
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.locator('.cv-library__row').first().waitFor();
    await page.locator('.cv-library__row').nth(1).getByText('Details').click();
    await check(page, 'recorder');
    // The rows' buttons as they show under the pointer.
    await page.locator('.cv-library__row').first().hover();
    await check(page, 'recorder, row under the pointer');
    await page.getByRole('searchbox', { name: 'Search recordings' }).fill('nothing like it');
    await page.getByText('No recordings match the search').waitFor();
    await check(page, 'recorder, search without match');
  });

  test('the recorder screen without a key, and while recording and summarizing', async () => {
    const { page } = await start({
      answers: { 'shell:credential_get': { result: null }, read_audio_file: { defer: true } },
    });
    await page.getByText('Set your Gemini API key in').waitFor();
    await check(page, 'no key');
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('timer').waitFor();
    await check(page, 'recording');
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByText('Summarizing with Gemini…').waitFor();
    await check(page, 'summarizing');
  });

  test('the delete dialog, the notes view and the settings view', async () => {
    const { page } = await start();
    await page.getByRole('button', { name: /^Past Recordings/ }).click();
    await page.locator('.cv-library__row').first().hover();
    await page.getByRole('button', { name: `Delete ${kName}` }).click();
    await page.getByText('Delete recording and its notes?').waitFor();
    await check(page, 'delete dialog');
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('button', { name: 'Start recording' }).click();
    await page.getByRole('button', { name: 'Stop recording' }).click();
    await page.getByRole('button', { name: 'New Recording' }).waitFor();
    await check(page, 'notes');
    await page.getByRole('button', { name: 'New Recording' }).click();
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByLabel('Personal Gemini API Key (Required)').fill('');
    await page.getByText('System Default').waitFor({ state: 'attached' });
    await check(page, 'settings');
  });
});
