import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { actionItemsToText, notesShapeProblem, notesToJson, notesToMarkdown, priorityStyles, type MeetingNotes } from './notes';

const full: MeetingNotes = {
  title: 'Weekly sync',
  attendees: ['Ana', 'Bo'],
  summary: 'We shipped.',
  action_items: [
    { task: 'Write docs', assignee: 'Ana', priority: 'high' },
    { task: 'Fix CI', assignee: 'Unassigned', priority: 'low' },
  ],
  decisions: ['Ship Friday', 'Keep scope'],
};

const empty: MeetingNotes = { title: 'T', attendees: [], summary: '', action_items: [], decisions: [] };

const hostile: MeetingNotes = {
  title: '**Bold** # title',
  attendees: ['Smith, John', 'Zoë'],
  summary: 'Line one\nLine two',
  action_items: [{ task: 'Do **this**', assignee: 'Jürgen', priority: 'urgent' }],
  decisions: ['A "quoted" \\ back'],
};

describe('notesToMarkdown', () => {
  test.each([
    {
      name: 'every section',
      notes: full,
      expected:
        '# Weekly sync\n\n**Attendees:** Ana, Bo\n\n## Summary\n\nWe shipped.\n\n' +
        '## Action Items\n\n- [ ] **Write docs** → Ana _(high)_\n- [ ] **Fix CI** → Unassigned _(low)_\n\n' +
        '## Decisions\n\n- Ship Friday\n- Keep scope\n',
    },
    {
      name: 'empty lists and summary',
      notes: empty,
      expected: '# T\n\n**Attendees:** \n\n## Summary\n\n\n\n',
    },
    {
      name: 'action items but no decisions',
      notes: { ...full, decisions: [] },
      expected:
        '# Weekly sync\n\n**Attendees:** Ana, Bo\n\n## Summary\n\nWe shipped.\n\n' +
        '## Action Items\n\n- [ ] **Write docs** → Ana _(high)_\n- [ ] **Fix CI** → Unassigned _(low)_\n\n',
    },
    {
      name: 'decisions but no action items',
      notes: { ...full, action_items: [] },
      expected:
        '# Weekly sync\n\n**Attendees:** Ana, Bo\n\n## Summary\n\nWe shipped.\n\n## Decisions\n\n- Ship Friday\n- Keep scope\n',
    },
    {
      name: 'values inserted verbatim',
      notes: hostile,
      expected:
        '# **Bold** # title\n\n**Attendees:** Smith, John, Zoë\n\n## Summary\n\nLine one\nLine two\n\n' +
        '## Action Items\n\n- [ ] **Do **this**** → Jürgen _(urgent)_\n\n## Decisions\n\n- A "quoted" \\ back\n',
    },
  ])('$name', ({ notes, expected }) => {
    expect(notesToMarkdown(notes)).toBe(expected);
  });
});

describe('actionItemsToText', () => {
  test.each([
    { name: 'no items', items: [], expected: '' },
    {
      name: 'upper-cased priorities, no trailing line feed',
      items: full.action_items,
      expected: '- [HIGH] Write docs → Ana\n- [LOW] Fix CI → Unassigned',
    },
    { name: 'unknown priority', items: hostile.action_items, expected: '- [URGENT] Do **this** → Jürgen' },
    {
      name: 'line feed inside a task',
      items: [{ task: 'a\nb', assignee: 'x', priority: 'medium' }],
      expected: '- [MEDIUM] a\nb → x',
    },
  ])('$name', ({ items, expected }) => {
    expect(actionItemsToText(items)).toBe(expected);
  });
});

describe('notesToJson', () => {
  test.each([
    {
      name: 'empty arrays',
      notes: empty,
      expected:
        '{\n  "title": "T",\n  "attendees": [],\n  "summary": "",\n  "action_items": [],\n  "decisions": []\n}',
    },
    {
      name: 'non-ASCII as itself, quotes, backslashes and control characters escaped',
      notes: { ...empty, title: 'Zoë → 会议 "x" \\ \n\t\u0001', attendees: ['Ana'] },
      expected:
        '{\n  "title": "Zoë → 会议 \\"x\\" \\\\ \\n\\t\\u0001",\n  "attendees": [\n    "Ana"\n  ],\n' +
        '  "summary": "",\n  "action_items": [],\n  "decisions": []\n}',
    },
    {
      name: 'record order and extra members kept',
      notes: JSON.parse(
        '{"summary":"s","title":"t","extra":{"n":1},"attendees":[],"decisions":[],' +
          '"action_items":[{"priority":"low","task":"x","assignee":"y"}]}',
      ) as MeetingNotes,
      expected:
        '{\n  "summary": "s",\n  "title": "t",\n  "extra": {\n    "n": 1\n  },\n  "attendees": [],\n  "decisions": [],\n' +
        '  "action_items": [\n    {\n      "priority": "low",\n      "task": "x",\n      "assignee": "y"\n    }\n  ]\n}',
    },
  ])('$name', ({ notes, expected }) => {
    expect(notesToJson(notes)).toBe(expected);
  });
});

describe('priorityStyles', () => {
  // The badges name the theme's colours; resolved through theme.css they are these values.
  const theme = readFileSync(resolve(process.cwd(), 'src/theme/theme.css'), 'utf8');
  const resolved = (value: string) =>
    value.replace(/var\((--[\w-]+)\)/g, (_, name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(theme)?.[1] ?? `missing ${name}`);
  test.each([
    { priority: 'high', expected: { background: '#ff475733', color: '#ff6b78', borderColor: '#ff47574d' } },
    { priority: 'medium', expected: { background: '#ffa50233', color: '#ffa502', borderColor: '#ffa5024d' } },
    { priority: 'low', expected: { background: '#2ed57333', color: '#2ed573', borderColor: '#2ed5734d' } },
    { priority: 'High', expected: null },
    { priority: 'urgent', expected: null },
    { priority: '', expected: null },
    { priority: 'toString', expected: null },
  ])('$priority', ({ priority, expected }) => {
    const style = priorityStyles(priority);
    expect(style && { background: resolved(style.background), color: resolved(style.color), borderColor: resolved(style.borderColor) }).toEqual(expected);
  });
});

describe('the transcript member', () => {
  test.each([
    { name: 'absent', transcript: undefined, problem: null },
    { name: 'empty', transcript: [], problem: null },
    { name: 'whole turns', transcript: [{ start: '00:05', speaker: 'Ana', text: 'Hi.' }], problem: null },
    { name: 'not a list', transcript: 'Ana: Hi.', problem: "'transcript' is not a list" },
    { name: 'a turn that is no object', transcript: ['Hi.'], problem: 'transcript entry 1 is not an object' },
    {
      name: 'a turn without its time',
      transcript: [{ start: '00:01', speaker: 'Ana', text: 'a' }, { speaker: 'Bo', text: 'b' }],
      problem: "'start' of transcript entry 2 is not a string",
    },
  ])('$name: $problem', ({ transcript, problem }) => {
    expect(notesShapeProblem(transcript === undefined ? full : { ...full, transcript })).toBe(problem);
  });
});

describe('the transcript in the exports', () => {
  const transcript = [
    { start: '00:00', speaker: 'Speaker 1', text: 'Hello' },
    { start: '01:02', speaker: 'Speaker 2', text: 'Hi **there**' },
  ];
  const lines = '## Transcript\n\n- [00:00] **Speaker 1:** Hello\n- [01:02] **Speaker 2:** Hi **there**\n';

  test.each([
    { name: 'after the decisions', notes: { ...full, transcript }, ending: '- Keep scope\n\n' + lines },
    { name: 'after the action items', notes: { ...full, decisions: [], transcript }, ending: '_(low)_\n\n' + lines },
    { name: 'after the summary alone', notes: { ...empty, transcript }, ending: '## Summary\n\n\n\n' + lines },
    { name: 'left out when empty', notes: { ...full, transcript: [] }, ending: '- Keep scope\n' },
  ])('Markdown: $name', ({ notes, ending }) => {
    expect(notesToMarkdown(notes).endsWith(ending)).toBe(true);
  });

  test('JSON: the five members, then the transcript when there is one', () => {
    expect(Object.keys(JSON.parse(notesToJson(full)) as object)).toEqual(['title', 'attendees', 'summary', 'action_items', 'decisions']);
    expect(Object.keys(JSON.parse(notesToJson({ ...full, transcript })) as object)).toEqual([
      'title',
      'attendees',
      'summary',
      'action_items',
      'decisions',
      'transcript',
    ]);
    expect(notesToJson({ ...full, transcript })).toBe(JSON.stringify({ ...full, transcript }, null, 2));
  });

  test('entries that are not whole are left out of the Markdown, not fatal', () => {
    const broken = { ...empty, transcript: [{ start: '00:01', speaker: 'A', text: 'ok' }, { start: 3 }] } as unknown as MeetingNotes;
    expect(notesToMarkdown(broken).endsWith('## Transcript\n\n- [00:01] **A:** ok\n')).toBe(true);
  });
});
