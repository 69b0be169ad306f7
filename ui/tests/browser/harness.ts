import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Locator, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, inject } from 'vitest';
import type { MeetingNotes } from '../../src/logic/notes';
import { GeminiStandIn, jsonAnswer, partsAnswer } from '../../src/test-support/gemini-test-server';
import { fakeBridgeScript, recordingPath, type Answer, type Answers, type Call, type FakeBridge, type Failed } from '../../src/test-support/fake-bridge';

export type { Answer, Answers, Failed } from '../../src/test-support/fake-bridge';
export type BridgeCall = Call;

// A page of these tests: fakeBridgeScript put its fake bridge there.
type FakeWindow = { __fake: FakeBridge };

export const kStoredKey = 'AIzaSyD3m0KeyForTheBrowserTests9xYz';
export const kRecordingStart = new Date('2026-12-15T10:30:00Z');
export const kRecordingPath = recordingPath(kRecordingStart);
export const kDevices = ['⬤ Built-in Audio Analog Stereo (Default)', 'USB Headset Mono'];

// What the browser tests' native side answers beyond the fake bridge's own behaviour.
export function defaultAnswers(): Answers {
  return {
    'shell:platform': { result: 'linux' },
    'shell:credential_get': { result: kStoredKey },
    'shell:store_load': { result: {} },
    'shell:window_start_dragging': { result: null },
    'shell:window_toggle_maximize': { result: null },
    'shell:window_hide': { result: null },
    'shell:open_url': { result: null },
    'shell:autostart_set': { result: true },
    start_recording: { result: kRecordingPath },
    stop_recording: { result: kRecordingPath },
    is_recording: { result: false },
    get_recording_path: { result: null },
    read_audio_file: { result: 'UklGRiQAAABXQVZF' },
    list_recordings: { result: [] },
    list_notes: { result: [] },
    get_input_devices: { result: kDevices },
  };
}

const kChromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const kArtifacts = resolve(import.meta.dirname, '../../../test-artifacts/ui');

// Playwright gives every launch a fresh temporary profile (its own --user-data-dir) and removes
// it on close, so no state leaks between runs.
export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: kChromiumArgs,
    // Playwright hides scroll bars in headless mode by default; the page styles its own.
    ignoreDefaultArgs: ['--hide-scrollbars'],
  });
}

const kClockStart = Date.parse('2026-01-05T09:00:00Z');

export interface OpenOptions {
  answers?: Partial<Answers>;
  notes?: MeetingNotes;
  // The text of Gemini's answer in place of the notes.
  geminiText?: string;
  fakeClock?: boolean;
  // Gemini answers with this failure instead of the notes.
  geminiFailure?: { status: number; body: unknown };
  // The page's time zone and language; the machine's own by default.
  timezoneId?: string;
  locale?: string;
}

export interface OpenPage {
  page: Page;
  context: BrowserContext;
  calls: (name?: string) => Promise<BridgeCall[]>;
  answer: (name: string, answer: Answer) => Promise<void>;
  release: (name: string, answer: { result: unknown } | Failed) => Promise<void>;
  // Sends a native event to the page's listeners of that name.
  emit: (name: string, payload: unknown) => Promise<void>;
  screenshot: (name: string) => Promise<void>;
  // Stands in for the Gemini API; what it answers follows the options.
  gemini: GeminiStandIn;
  close: () => Promise<void>;
}

export async function openPage(browser: Browser, options: OpenOptions = {}): Promise<OpenPage> {
  const baseUrl = inject('baseUrl');
  const context = await browser.newContext({
    viewport: { width: 400, height: 520 },
    ...(options.timezoneId === undefined ? {} : { timezoneId: options.timezoneId }),
    ...(options.locale === undefined ? {} : { locale: options.locale }),
  });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseUrl });
  if (options.fakeClock) {
    // Paused, so the page's time moves only when a test advances it, however slow the machine.
    await context.clock.install({ time: kClockStart });
    await context.clock.pauseAt(kClockStart + 1000);
  }
  const gemini = await new GeminiStandIn().start();
  const answers = {
    ...defaultAnswers(),
    'shell:gemini_base_url': { result: gemini.baseUrl },
    // Served by serve-dist.ts, as the shell serves the recordings.
    'shell:recordings_url': { result: `${baseUrl}/recording/` },
    ...options.answers,
  } as Answers;
  await context.addInitScript({ content: fakeBridgeScript(answers) });
  // The page calls it cross-origin, preflight included, as it calls the real service.
  gemini.answer = options.geminiFailure
    ? jsonAnswer(options.geminiFailure.body, options.geminiFailure.status)
    : partsAnswer([{ text: options.geminiText ?? JSON.stringify(options.notes ?? kNotes) }]);
  const page = await context.newPage();
  await page.goto(`${baseUrl}/index.html`);

  return {
    page,
    context,
    async calls(name) {
      const all = await page.evaluate(() => (window as unknown as FakeWindow).__fake.calls);
      return name === undefined ? all : all.filter((call) => call.name === name);
    },
    async answer(name, answer) {
      await page.evaluate(([n, a]) => void (window as unknown as FakeWindow).__fake.answer(n, a), [name, answer] as const);
    },
    async release(name, answer) {
      await page.evaluate(([n, a]) => (window as unknown as FakeWindow).__fake.release(n, a), [name, answer] as const);
    },
    async emit(name, payload) {
      await page.evaluate(([n, p]) => (window as unknown as FakeWindow).__fake.emit(n, p), [name, payload] as const);
    },
    async screenshot(name) {
      mkdirSync(kArtifacts, { recursive: true });
      await page.screenshot({ path: join(kArtifacts, `${name}.png`), animations: 'disabled' });
    },
    gemini,
    async close() {
      await context.close();
      await gemini.close();
    },
  };
}

export const kNotes: MeetingNotes = {
  title: 'Quarterly roadmap review',
  attendees: ['Ana Ruiz', 'Speaker 2', 'Jonas Berg'],
  summary:
    'The team reviewed the roadmap for the next quarter. Recording quality was judged good enough to ship. ' +
    'The release date moves by one week to leave room for testing.',
  action_items: [
    { task: 'Draft the release notes', assignee: 'Ana Ruiz', priority: 'high' },
    { task: 'Book the test devices', assignee: 'Unassigned', priority: 'medium' },
    { task: 'Tidy the backlog', assignee: 'Jonas Berg', priority: 'low' },
    { task: 'Ask legal about the licence', assignee: 'Speaker 2', priority: 'urgent' },
  ],
  decisions: ['Ship on the 22nd', 'Keep the free tier'],
};

/** The computed value of one CSS property of the first element the selector finds. */
export async function style(page: Page, selector: string, property: string): Promise<string> {
  return page
    .locator(selector)
    .first()
    .evaluate((element, name) => getComputedStyle(element).getPropertyValue(name), property);
}

/**
 * The angle in whole degrees [0, 360) that an element's own animations turn it to at each of
 * `times` (ms from their start), read from its computed transform with the animations paused there.
 */
export async function turnAt(element: Locator, times: number[]): Promise<number[]> {
  return element.evaluate(
    (el, at) =>
      at.map((time) => {
        for (const animation of el.getAnimations()) {
          animation.pause();
          animation.currentTime = time;
        }
        const m = new DOMMatrixReadOnly(getComputedStyle(el).transform);
        return Math.round((Math.atan2(m.b, m.a) * 180) / Math.PI + 360) % 360;
      }),
    times,
  );
}

/** Whether a region scrolls, and how wide its vertical scroll bar is drawn. */
export async function scrollMetrics(region: Locator): Promise<{ height: number; scrollable: boolean; bar: number }> {
  return region.evaluate((el) => ({
    height: el.getBoundingClientRect().height,
    scrollable: el.scrollHeight > el.clientHeight,
    bar: (el as HTMLElement).offsetWidth - el.clientWidth,
  }));
}

// One browser for a test file and a fresh page for each test, closed after it. Call once at the
// top of a test file; the answer opens that test's page.
export function pageSession(): (options?: OpenOptions) => Promise<OpenPage> {
  let browser: Browser | undefined;
  let current: OpenPage | undefined;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await current?.close();
    current = undefined;
  });
  return async (options: OpenOptions = {}) => {
    if (!browser) throw new Error('pageSession() opens pages only inside tests');
    current = await openPage(browser, options);
    return current;
  };
}
