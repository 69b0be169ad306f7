// The library's search with 1,000 saved notes, typed one key at a time. Prints, for the filtering
// that each keystroke costs, min/median/max over several runs beside a floor measured in the same
// run (one plain substring scan of the same texts, with no folding of the query and a single
// word), their ratio, and the share of a 60 Hz frame the slowest keystroke took. Building the
// folded texts happens once per list load and is shown on its own line.
import { expect, test } from 'vitest';
import type { RecordingInfo } from '../src/logic/native';
import type { MeetingNotes } from '../src/logic/notes';
import { searchRecordings, searchRows, type SavedNotes } from '../src/logic/saved-notes';

// BENCH_QUICK=1: one run over a few notes, to show that the benchmark still works.
const kQuick = process.env.BENCH_QUICK === '1';
const kNotesCount = kQuick ? 20 : 1000;
const kRuns = kQuick ? 1 : 15;
const kFrameMs = 1000 / 60;
const kTyped = 'lukasz nowak';

const kPeople = ['Zoë Ångström', 'Łukasz Nowak', 'Alice Martin', 'Bob Chen', 'Søren Kierkegaard', 'Ana Núñez'];
const kWords = ['budget', 'réunion', 'release', 'hiring', 'roadmap', 'marketing', 'équipe', 'customer', 'latency'];

// Deterministic, so every run searches the same texts.
function library(): { recordings: RecordingInfo[]; saved: Record<string, SavedNotes> } {
  const recordings: RecordingInfo[] = [];
  const saved: Record<string, SavedNotes> = {};
  for (let i = 0; i < kNotesCount; i += 1) {
    const name = `corvana_2025${String((i % 12) + 1).padStart(2, '0')}${String((i % 28) + 1).padStart(2, '0')}_${String(i).padStart(6, '0')}.wav`;
    const path = `/home/u/Documents/Corvana/${name}`;
    const word = (k: number) => kWords[(i + k) % kWords.length]!;
    const person = (k: number) => kPeople[(i + k) % kPeople.length]!;
    const notes: MeetingNotes = {
      title: `${word(0)} ${word(3)} meeting ${i}`,
      attendees: [person(0), person(1), person(2)],
      summary: Array.from({ length: 5 }, (_, k) => `The team discussed the ${word(k)} plan and agreed on next steps for ${word(k + 2)}.`).join(' '),
      action_items: [0, 1, 2].map((k) => ({ task: `Follow up on ${word(k + 4)}`, assignee: person(k + 3), priority: 'medium' })),
      decisions: [`Keep the ${word(5)} date`, `Move ${word(6)} to next quarter`],
    };
    recordings.push({ name, path, size_bytes: 1_000_000 + i, modified: '2025-03-07 09:05', id: name, started_at: null });
    saved[name] = { notes };
  }
  return { recordings, saved };
}

function quantile(values: number[], q: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))]!;
}
const median = (values: number[]) => quantile(values, 0.5);
const p95 = (values: number[]) => quantile(values, 0.95);

const fmt = (ms: number) => ms.toFixed(3).padStart(8);

test(`search of ${kNotesCount} saved notes, one keystroke at a time`, () => {
  const { recordings, saved } = library();
  const queries = Array.from({ length: kTyped.length }, (_, k) => kTyped.slice(0, k + 1));

  const buildMs: number[] = [];
  let rows = searchRows(recordings, saved);
  for (let run = 0; run < kRuns; run += 1) {
    const start = performance.now();
    rows = searchRows(recordings, saved);
    buildMs.push(performance.now() - start);
  }

  const searchMs: number[] = [];
  const floorMs: number[] = [];
  let found = 0;
  let floorFound = 0;
  for (let run = 0; run < kRuns; run += 1) {
    for (const query of queries) {
      let start = performance.now();
      found = searchRecordings(rows, query).length;
      searchMs.push(performance.now() - start);

      start = performance.now();
      floorFound = 0;
      for (const row of rows) if (row.text.includes(query)) floorFound += 1;
      floorMs.push(performance.now() - start);
    }
  }
  // Both scans found the people the generator put into the action items.
  expect(found).toBe(floorFound);
  expect(found).toBeGreaterThan(0);

  const line = (label: string, values: number[]) =>
    `${label.padEnd(16)}${fmt(Math.min(...values))} ${fmt(median(values))} ${fmt(p95(values))} ${fmt(Math.max(...values))}`;
  const rowsOut = [
    `library search, ${kNotesCount} saved notes, ${kRuns} runs × ${queries.length} keystrokes ("${kTyped}"), ms per keystroke`,
    `                     min   median      p95      max`,
    line('search', searchMs),
    line('floor (scan)', floorMs),
    `ratio to floor  ${fmt(Math.min(...searchMs) / Math.min(...floorMs))} ${fmt(median(searchMs) / median(floorMs))} ${fmt(p95(searchMs) / p95(floorMs))}`,
    `a 60 Hz frame is ${kFrameMs.toFixed(1)} ms: the median keystroke takes ${((median(searchMs) / kFrameMs) * 100).toFixed(1)} % of it, p95 ${((p95(searchMs) / kFrameMs) * 100).toFixed(1)} %`,
    line('fold per load', buildMs) + '  (all rows, once per list load)',
  ];
  console.log(rowsOut.join('\n'));
});
