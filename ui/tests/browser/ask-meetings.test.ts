import { describe, expect, test } from 'vitest';
import type { RecordingInfo } from '../../src/logic/native';
import type { MeetingNotes } from '../../src/logic/notes';
import { kSentences } from '../../src/logic/failure-sentences';
import { kNotes, pageSession, type OpenOptions, type OpenPage } from './harness';

const openPage = pageSession();

// A recording's name stamp, yyyymmdd_hhmmss, as numbers.
type Stamp = [number, number, number, number, number, number];

function recording(stamp: string, modified: string): RecordingInfo {
  const name = `corvana_${stamp}.wav`;
  const [y, mo, d, h, mi, se] = /^(\d{4})(\d{2})(\d{2})_(\d{2})(\d{2})(\d{2})$/.exec(stamp)!.slice(1).map(Number) as Stamp;
  return { name, path: `/home/u/Documents/Corvana/${name}`, size_bytes: 4096, modified, id: name, started_at: Date.UTC(y, mo - 1, d, h, mi, se) / 1000 };
}

const kRoadmap = recording('20261210_090000', '2026-12-10 09:00');
const kHiring = recording('20261211_140000', '2026-12-11 14:00');
const kBare = recording('20261212_100000', '2026-12-12 10:00');
const kHiringNotes: MeetingNotes = { ...kNotes, title: 'Hiring round', summary: 'Two offers go out.', action_items: [], decisions: [] };

const kLibrary: Partial<OpenOptions['answers']> = {
  list_recordings: { result: [kBare, kHiring, kRoadmap] },
  list_notes: {
    result: [
      { path: kRoadmap.path, id: kRoadmap.id, notes: JSON.stringify(kNotes) },
      { path: kHiring.path, id: kHiring.id, notes: JSON.stringify(kHiringNotes) },
    ],
  },
};

async function openLibrary(options: OpenOptions): Promise<OpenPage> {
  const open = await openPage(options);
  await open.page.locator('.cv-screen').waitFor();
  await open.page.getByRole('button', { name: /^Past Recordings/ }).click();
  return open;
}

describe('Ask your meetings', () => {
  test('says how many meetings it sends, following the search', async () => {
    const { page } = await openLibrary({ answers: kLibrary });
    const field = page.getByRole('textbox', { name: 'Ask your meetings' });
    await expect.poll(() => field.getAttribute('aria-describedby')).toBe('cv-ask-count');
    // The recording without notes is shown but not sent.
    expect(await page.locator('#cv-ask-count').textContent()).toBe('Sends the notes of 2 meetings to Gemini');
    await page.getByRole('searchbox', { name: 'Search recordings' }).fill('hiring');
    await expect.poll(() => page.locator('#cv-ask-count').textContent()).toBe('Sends the notes of 1 meeting to Gemini');
  });

  test('an answer links the meetings it drew on, and a link opens their notes', async () => {
    const geminiText = JSON.stringify({ answer: 'Ana drafts the release notes.', meetings: ['M2', 'M5'] });
    const { page, gemini, screenshot } = await openLibrary({ answers: kLibrary, geminiText });
    const field = page.getByRole('textbox', { name: 'Ask your meetings' });
    await field.fill('Who writes the release notes?');
    await field.press('Enter');
    const answer = page.getByRole('region', { name: 'Answer' });
    await expect.poll(() => answer.locator('.cv-ask__text').textContent()).toBe('Ana drafts the release notes.');
    // M1 is the newer Hiring round, M2 the roadmap review; M5 was never sent and has no link.
    const links = answer.getByRole('list', { name: 'Meetings the answer draws on' }).getByRole('button');
    expect(await links.allTextContents()).toEqual([kNotes.title]);
    await screenshot('ask-meetings-answer');

    expect(gemini.generateCalls).toHaveLength(1);
    const body = JSON.parse(gemini.generateCalls[0]!.body) as { contents: { parts: { text: string }[] }[] };
    const [part] = body.contents[0]!.parts;
    expect(part!.text).toMatch(/^Question: Who writes the release notes\?\n\nMeetings:\n\n\[M1\] Hiring round\n/);
    expect(part!.text).toContain(`[M2] ${kNotes.title}\nDate: 2026-12-10 09:00`);
    expect(gemini.generateCalls[0]!.body).not.toContain('inlineData');

    await links.first().click();
    await expect.poll(() => page.getByRole('heading', { name: kNotes.title }).count()).toBe(1);
  });

  test('a refusal shows as the app shows failures: the plain sentence, the service’s words as details', async () => {
    const refusal = { error: { code: 429, message: 'Quota exceeded', status: 'RESOURCE_EXHAUSTED' } };
    const { page } = await openLibrary({ answers: kLibrary, geminiFailure: { status: 429, body: refusal } });
    const field = page.getByRole('textbox', { name: 'Ask your meetings' });
    await field.fill('Anything new?');
    await field.press('Enter');
    const alert = page.locator('.cv-ask').getByRole('alert');
    await expect.poll(() => alert.locator('p').first().textContent()).toBe(kSentences.quota);
    expect(await alert.locator('.cv-failure-details__text').textContent()).toBe(JSON.stringify(refusal));
    expect(await page.getByRole('region', { name: 'Answer' }).count()).toBe(0);
  });

  test('without a key it asks for one instead of a question', async () => {
    const { page } = await openLibrary({ answers: { ...kLibrary, 'shell:credential_get': { result: null } } });
    await expect.poll(() => page.getByText('to ask your meetings').count()).toBe(1);
    expect(await page.getByRole('textbox', { name: 'Ask your meetings' }).count()).toBe(0);
  });
});
