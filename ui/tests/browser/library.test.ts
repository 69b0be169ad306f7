import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import type { RecordingInfo } from '../../src/logic/native';
import type { MeetingNotes } from '../../src/logic/notes';
import { pageSession, type OpenOptions, type OpenPage } from './harness';

const openPage = pageSession();

const kLibrarySize = 10_000;
const kDir = '/home/u/Documents/Corvana';
const two = (n: number) => String(n).padStart(2, '0');

// Newest first, as list_recordings answers: one recording a day, each 30 minutes long, going back
// from the last day of 2026, and notes for every tenth.
function library(count: number): { recordings: RecordingInfo[]; notes: { path: string; id: string; notes: string }[] } {
  const recordings: RecordingInfo[] = [];
  const notes: { path: string; id: string; notes: string }[] = [];
  for (let i = 0; i < count; i += 1) {
    const day = new Date(Date.UTC(2026, 11, 31 - i, 9, 30, 0));
    const stamp = `${day.getUTCFullYear()}${two(day.getUTCMonth() + 1)}${two(day.getUTCDate())}_093000`;
    const name = `corvana_${stamp}.wav`;
    const path = `${kDir}/${name}`;
    recordings.push({
      name,
      path,
      size_bytes: 44 + 32000 * 1800,
      modified: `${day.toISOString().slice(0, 10)} 10:00`,
      id: name,
      started_at: day.getTime() / 1000,
    });
    if (i % 10 === 0) {
      const meeting: MeetingNotes = {
        title: `Planning meeting number ${i} about the quarterly roadmap and everything that goes with it`,
        attendees: ['Ana Ruiz', i === 500 ? 'Łukasz Nowak' : 'Bob Chen'],
        summary: 'The team went through the plan.',
        action_items: [{ task: 'Send the figures', assignee: 'Ana Ruiz', priority: 'high' }],
        decisions: [],
      };
      notes.push({ path, id: name, notes: JSON.stringify(meeting) });
    }
  }
  return { recordings, notes };
}

const big = library(kLibrarySize);

async function start(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage({
    ...options,
    answers: {
      list_recordings: { result: big.recordings },
      list_notes: { result: big.notes },
      ...options.answers,
    },
  });
  await open.page.locator('.cv-screen').waitFor();
  return open;
}

async function openList(page: Page): Promise<void> {
  await page.getByRole('button', { name: /^Past Recordings/ }).click();
  await page.locator('.cv-library__row').first().waitFor();
}

const rowsDrawn = (page: Page) => page.locator('.cv-library__row').count();
const header = (page: Page) => page.locator('.cv-library__count').textContent();
const focusedRowName = (page: Page) =>
  page.evaluate(() => document.activeElement?.closest('li')?.querySelector('.cv-library__name')?.textContent ?? null);

// Whether the focused row is whole in the list's view, below the search field that stays over it.
function inViewBelowSearch(): boolean {
  const row = document.activeElement!.closest('li')!.getBoundingClientRect();
  const list = document.querySelector('.cv-library__list')!.getBoundingClientRect();
  const top = document.querySelector('.cv-library__top')!.getBoundingClientRect();
  return row.top >= top.bottom - 1 && row.bottom <= list.bottom + 1;
}

describe(`a library of ${kLibrarySize.toLocaleString('en-US')} recordings`, () => {
  test('draws only the rows in view, at the top and at the very end of the list', async () => {
    const { page, screenshot } = await start();
    await openList(page);
    expect(await header(page)).toBe(`Past Recordings (${kLibrarySize})`);
    expect(await rowsDrawn(page)).toBeLessThan(30);
    expect(await page.locator('.cv-library__name').first().textContent()).toBe(big.recordings[0]!.name);
    await screenshot('library-10000-top');

    const list = page.locator('.cv-library__list');
    await list.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => page.getByText(big.recordings.at(-1)!.name, { exact: true }).isVisible()).toBe(true);
    expect(await rowsDrawn(page)).toBeLessThan(30);
    // The search field stays in view over the scrolled rows.
    expect(await page.getByRole('searchbox', { name: 'Search recordings' }).isVisible()).toBe(true);
    const [field, box] = await Promise.all([
      page.getByRole('searchbox', { name: 'Search recordings' }).boundingBox(),
      list.boundingBox(),
    ]);
    expect(field!.y).toBeGreaterThanOrEqual(box!.y);
    await screenshot('library-10000-end');
  });

  test('leads with the meeting, groups by month, and says when and how long', async () => {
    const { page, screenshot } = await start({ timezoneId: 'Europe/Berlin', locale: 'en-US' });
    await openList(page);
    const first = page.locator('.cv-library__row').first();
    const title = first.locator('.cv-library__title');
    expect(await title.textContent()).toBe('Planning meeting number 0 about the quarterly roadmap and everything that goes with it');
    // The title comes first, then the file name under it.
    const [titleBox, nameBox] = await Promise.all([title.boundingBox(), first.locator('.cv-library__name').boundingBox()]);
    expect(titleBox!.y).toBeLessThan(nameBox!.y);
    expect(await title.locator('.cv-library__title-text').evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    expect(await title.locator('.cv-library__title-text').evaluate((el) => getComputedStyle(el).textOverflow)).toBe('ellipsis');
    // 09:30 UTC is 10:30 in Berlin in winter; 30 minutes of sound.
    expect(await first.locator('.cv-library__detail').textContent()).toBe('Dec 31, 2026, 10:30 AM · 30:00');
    expect(await first.locator('.cv-library__detail').getAttribute('title')).toBe('2026-12-31 10:00 · 56250 KB');
    expect(await page.locator('.cv-library__month-label').first().textContent()).toBe('December 2026');
    await screenshot('library-rows-by-month');
  });

  test('the search finds by notes and names, counts its matches, and an empty one shows all again', async () => {
    const { page, screenshot } = await start();
    await openList(page);
    const search = page.getByRole('searchbox', { name: 'Search recordings' });
    await search.fill('nowak');
    await expect.poll(() => header(page)).toBe(`Past Recordings (1 of 10,000)`);
    expect(await page.locator('.cv-library__name').allTextContents()).toEqual([big.recordings[500]!.name]);
    await screenshot('library-search-one');

    await search.fill('');
    await search.pressSequentially('20260');
    const expected = big.recordings.filter((r) => r.name.includes('20260')).length;
    await expect.poll(() => header(page)).toBe(`Past Recordings (${expected.toLocaleString('en-US')} of 10,000)`);
    expect(await rowsDrawn(page)).toBeLessThan(30);
    expect(await page.locator('.cv-library__name').first().textContent()).toBe(
      big.recordings.find((r) => r.name.includes('20260'))!.name,
    );

    await search.fill('no meeting of this name');
    await page.getByText('No recordings match the search').waitFor();
    expect(await header(page)).toBe('Past Recordings (0 of 10,000)');
    await search.fill('');
    await expect.poll(() => header(page)).toBe(`Past Recordings (${kLibrarySize})`);
    expect(await rowsDrawn(page)).toBeGreaterThan(0);
  });

  test('every typed letter shows in the field at once', async () => {
    const { page } = await start();
    await openList(page);
    const search = page.getByRole('searchbox', { name: 'Search recordings' });
    await search.focus();
    for (const letter of 'roadmap') {
      await page.keyboard.type(letter);
      expect(await search.inputValue()).toMatch(new RegExp(`${letter}$`));
    }
    await expect.poll(() => header(page)).toBe(`Past Recordings (1,000 of 10,000)`);
  });

  test('the arrow keys go from the search field through the rows, drawing those out of view', async () => {
    const { page, calls } = await start();
    await openList(page);
    await page.getByRole('searchbox', { name: 'Search recordings' }).focus();
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusedRowName(page)).toBe(big.recordings[0]!.name);
    for (let i = 0; i < 40; i += 1) await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusedRowName(page)).toBe(big.recordings[40]!.name);
    expect(await rowsDrawn(page)).toBeLessThan(30);
    // The focused row is in view, not only drawn.
    expect(await page.evaluate(inViewBelowSearch)).toBe(true);
    for (let i = 0; i < 6; i += 1) await page.keyboard.press('ArrowUp');
    await expect.poll(() => focusedRowName(page)).toBe(big.recordings[34]!.name);
    expect(await page.evaluate(inViewBelowSearch)).toBe(true);
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusedRowName(page)).toBe(big.recordings[39]!.name);
    // A row's control keeps its column: from Delete to the Delete of the next row.
    const control = () => page.evaluate(() => document.activeElement?.getAttribute('data-control'));
    expect(await control()).toBe('play');
    await page.keyboard.press('Tab');
    expect(await control()).toBe('transcribe');
    await page.keyboard.press('Tab');
    expect(await control()).toBe('delete');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => focusedRowName(page)).toBe(big.recordings[40]!.name);
    expect(await control()).toBe('delete');
    await page.keyboard.press('Shift+Tab');
    expect(await control()).toBe('transcribe');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await calls('read_audio_file')).map((c) => c.args)).toEqual([
      { path: big.recordings[40]!.path, id: big.recordings[40]!.id },
    ]);
  });

  test('the list and its index outlive the screen: back from notes and from settings, nothing is read again', async () => {
    const { page, calls } = await start();
    await openList(page);
    await page.getByRole('button', { name: `Open notes of ${big.recordings[0]!.name}` }).click();
    await page.getByRole('button', { name: 'New Recording' }).click();
    await page.locator('.cv-library__row').first().waitFor();
    expect(await rowsDrawn(page)).toBeLessThan(30);
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('button', { name: 'Back' }).click();
    await page.locator('.cv-library__row').first().waitFor();
    expect(await calls('list_notes')).toHaveLength(1);
  });
});
