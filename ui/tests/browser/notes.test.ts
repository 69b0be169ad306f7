import type { Page } from 'playwright-core';
import { describe, expect, test } from 'vitest';
import { actionItemsToText, notesToJson, notesToMarkdown, type MeetingNotes } from '../../src/logic/notes';
import { kNotes, pageSession, scrollMetrics, style, type OpenOptions, type OpenPage } from './harness';

const kSuccess = 'rgb(46, 213, 115)';

const openPage = pageSession();

// Records and stops once, so the page reaches the notes through its real workflow.
async function showNotes(options: OpenOptions = {}): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.getByRole('button', { name: 'Start recording' }).click();
  await open.page.getByRole('button', { name: 'Stop recording' }).click();
  await open.page.getByRole('button', { name: 'New Recording' }).waitFor();
  return open;
}

const clipboard = (page: Page) => page.evaluate(() => navigator.clipboard.readText());
const copyButtons = (page: Page) => page.locator('.cv-copy-button');

describe('notes view', () => {
  test('shows every part of the notes in order with priority colours', async () => {
    const { page, screenshot } = await showNotes();
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(kNotes.title);
    expect(await page.getByRole('list', { name: 'Attendees' }).getByRole('listitem').allTextContents()).toEqual(
      kNotes.attendees,
    );
    expect(await page.getByRole('heading', { level: 2 }).allTextContents()).toEqual([
      'Summary',
      'Action Items',
      'Decisions',
    ]);
    expect(await style(page, '.cv-section-heading', 'text-transform')).toBe('uppercase');
    expect(await page.locator('.cv-summary').textContent()).toBe(kNotes.summary);
    expect(await page.locator('.cv-priority').allTextContents()).toEqual(['HIGH', 'MEDIUM', 'LOW', 'URGENT']);
    expect(await page.locator('.cv-action-item__assignee').allTextContents()).toEqual(
      kNotes.action_items.map((item) => `→ ${item.assignee}`),
    );
    expect(await page.locator('.cv-decision__text').allTextContents()).toEqual(kNotes.decisions);
    const badges = await page
      .locator('.cv-priority')
      .evaluateAll((list) => list.map((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor]));
    expect(badges).toEqual([
      ['rgb(255, 107, 120)', 'rgba(255, 71, 87, 0.2)'],
      ['rgb(255, 165, 2)', 'rgba(255, 165, 2, 0.2)'],
      [kSuccess, 'rgba(46, 213, 115, 0.2)'],
      ['rgb(255, 255, 255)', 'rgba(0, 0, 0, 0)'],
    ]);
    expect(await style(page, '.cv-chip', 'background-color')).toBe('rgba(108, 92, 231, 0.15)');
    await screenshot('notes');
  });

  test.each([
    { label: 'Markdown', text: notesToMarkdown(kNotes) },
    { label: 'Action Items', text: actionItemsToText(kNotes.action_items) },
    { label: 'JSON', text: notesToJson(kNotes) },
  ])('$label copies its form and marks only itself', async ({ label, text }) => {
    const { page, screenshot } = await showNotes();
    await page.getByRole('button', { name: `Copy ${label}` }).click();
    await page.getByRole('button', { name: `${label} copied` }).waitFor();
    expect(await clipboard(page)).toBe(text);
    expect(await copyButtons(page).allTextContents()).toEqual(
      ['Markdown', 'Action Items', 'JSON'].map((l) => (l === label ? 'Copied ✓' : l)),
    );
    const copied = page.locator('.cv-copy-button--copied');
    await expect.poll(() => copied.evaluate((el) => getComputedStyle(el).color)).toBe(kSuccess);
    await expect.poll(() => copied.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
      'rgba(46, 213, 115, 0.15)',
    );
    await screenshot(`notes-copied-${label.toLowerCase().replace(' ', '-')}`);
  });

  // WebKit drops the list role of a list drawn without markers, which screen readers then read as
  // loose lines; the arrow before an assignee is drawing, not words.
  test('every list on the notes screen says it is a list, and the assignee arrow is not read', async () => {
    const { page } = await showNotes();
    const lists = await page.locator('ul, ol').evaluateAll((found: Element[]) =>
      found.map((list) => ({ className: list.className, role: list.getAttribute('role') })),
    );
    expect(lists.length).toBeGreaterThanOrEqual(3);
    expect(lists.filter((list) => list.role !== 'list')).toEqual([]);
    const arrows = await page.locator('.cv-action-item__assignee [aria-hidden="true"]').allTextContents();
    expect(arrows.length).toBe(kNotes.action_items.length);
    expect(arrows.every((arrow) => arrow.trim() === '→')).toBe(true);
  });

  test('each copy keeps its mark for 2000 ms from its own write', async () => {
    const { page } = await showNotes({ fakeClock: true });
    await page.getByRole('button', { name: 'Copy Markdown' }).click();
    await page.getByRole('button', { name: 'Markdown copied' }).waitFor();
    await page.clock.runFor(1000);
    await page.getByRole('button', { name: 'Copy JSON' }).click();
    await page.getByRole('button', { name: 'JSON copied' }).waitFor();
    expect(await copyButtons(page).allTextContents()).toEqual(['Markdown', 'Action Items', 'Copied ✓']);
    await page.clock.runFor(1500);
    expect(await copyButtons(page).allTextContents()).toEqual(['Markdown', 'Action Items', 'Copied ✓']);
    await page.clock.runFor(500);
    await expect.poll(() => copyButtons(page).allTextContents()).toEqual(['Markdown', 'Action Items', 'JSON']);
  });

  test('a refused clipboard leaves the button as it was', async () => {
    const { page } = await showNotes();
    await page.evaluate(() => {
      const refusals = Object.assign(window, { __refusals: 0 });
      navigator.clipboard.writeText = () => {
        refusals.__refusals += 1;
        return Promise.reject(new DOMException('Denied', 'NotAllowedError'));
      };
    });
    await page.getByRole('button', { name: 'Copy Markdown' }).click();
    await page.getByRole('button', { name: 'Copy JSON' }).click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __refusals: number }).__refusals)).toBe(2);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await copyButtons(page).allTextContents()).toEqual(['Markdown', 'Action Items', 'JSON']);
  });

  test('notes without items or decisions show attendees and summary; the empty list still copies', async () => {
    const bare: MeetingNotes = {
      title: 'Stand-up',
      attendees: [],
      summary: 'Nothing new.',
      action_items: [],
      decisions: [],
    };
    const { page } = await showNotes({ notes: bare });
    expect(await page.getByRole('heading', { level: 2 }).allTextContents()).toEqual(['Summary']);
    expect(await page.getByRole('list', { name: 'Attendees' }).count()).toBe(1);
    await page.evaluate(() => navigator.clipboard.writeText('before'));
    await page.getByRole('button', { name: 'Copy Action Items' }).click();
    await page.getByRole('button', { name: 'Action Items copied' }).waitFor();
    expect(await clipboard(page)).toBe('');
  });

  test('a long title ends in an ellipsis; long notes scroll between fixed header and footer', async () => {
    const long: MeetingNotes = {
      ...kNotes,
      title: 'A very long meeting title that cannot possibly fit into the narrow header of the window',
      decisions: Array.from({ length: 30 }, (_, i) => `Decision number ${i + 1}`),
    };
    const { page, screenshot } = await showNotes({ notes: long });
    const title = page.getByRole('heading', { level: 1 });
    expect(await title.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
    expect(await style(page, '.cv-notes-title', 'text-overflow')).toBe('ellipsis');
    const newRecording = await page.getByRole('button', { name: 'New Recording' }).boundingBox();
    expect(newRecording!.x + newRecording!.width).toBeLessThanOrEqual(400 - 16);
    const body = page.locator('.cv-notes-body');
    expect(await scrollMetrics(body)).toMatchObject({ scrollable: true, bar: 6 });
    const fixed = async () => [await title.boundingBox(), await page.locator('.cv-notes-footer').boundingBox()];
    const before = await fixed();
    await body.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    expect(await body.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
    expect(await fixed()).toEqual(before);
    await screenshot('notes-long-scrolled');
  });

  // 100,000 action items froze the page for half a minute: what is shown stays bounded until
  // "Show all" is asked for, and then the rest arrives, a part at each frame.
  test('a huge answer shows a bounded part of each list and text, and "Show all" shows the rest', async () => {
    const huge: MeetingNotes = {
      ...kNotes,
      summary: 'word '.repeat(2_000_000),
      action_items: Array.from({ length: 100_000 }, (_, i) => ({ task: `Task ${i}`, assignee: 'Ana', priority: 'low' })),
      decisions: Array.from({ length: 5000 }, (_, i) => `Decision ${i}`),
    };
    const { page } = await showNotes({ notes: huge });
    const rows = page.locator('.cv-action-item');
    const decisions = page.locator('.cv-decision');
    const summaryLength = () => page.locator('.cv-summary').evaluate((el) => el.textContent.length);
    expect(await rows.count()).toBe(100);
    expect(await decisions.count()).toBe(100);
    expect(await summaryLength()).toBeLessThan(20_100);
    expect(await page.getByRole('button', { name: 'Show all' }).count()).toBe(3);

    await page.locator('.cv-summary').getByRole('button', { name: 'Show all' }).click();
    await expect.poll(summaryLength, { timeout: 30_000 }).toBe(huge.summary.length);
    await page.locator('.cv-decisions').getByRole('button', { name: 'Show all' }).click();
    await expect.poll(() => decisions.count(), { timeout: 30_000 }).toBe(5000);
    expect(await decisions.last().textContent()).toContain('Decision 4999');
    expect(await rows.count()).toBe(100);
    await page.locator('.cv-action-items').getByRole('button', { name: 'Show all' }).click();
    await expect.poll(() => rows.count(), { timeout: 30_000 }).toBeGreaterThan(5000);
  }, 120_000);

  test('"New Recording" returns to an idle recorder screen without an error', async () => {
    const { page } = await showNotes();
    await page.getByRole('button', { name: 'New Recording' }).click();
    await page.getByRole('button', { name: 'Start recording' }).waitFor();
    expect(await page.getByText('Click to start recording').isVisible()).toBe(true);
    expect(await page.getByRole('alert').count()).toBe(0);
  });
});
