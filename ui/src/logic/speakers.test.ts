import { describe, expect, test } from 'vitest';
import { actionItemsToText, notesToJson, notesToMarkdown, notesFileText, type MeetingNotes } from './notes';
import { carriedSpeakerNames, renameSpeaker, speakerNamesOf, speakersOf, withSpeakerNames } from './speakers';

const labelled: MeetingNotes = {
  title: 'Sync',
  attendees: ['Speaker 1', 'Speaker 2', 'Ana'],
  summary: 'Talked.',
  action_items: [
    { task: 'Ship', assignee: 'Speaker 2', priority: 'high' },
    { task: 'Test', assignee: 'Speaker 3', priority: 'low' },
    { task: 'Plan', assignee: 'Unassigned', priority: 'low' },
  ],
  decisions: [],
  transcript: [
    { start: '00:00', speaker: 'Speaker 1', text: 'Hello' },
    { start: '00:04', speaker: 'Ana', text: 'Hi' },
    { start: '00:09', speaker: 'Speaker 2', text: 'I ship' },
  ],
};

describe('speakersOf', () => {
  test('every transcript speaker in order, then labels only attendees or assignees use', () => {
    expect(speakersOf(labelled)).toEqual(['Speaker 1', 'Ana', 'Speaker 2', 'Speaker 3']);
  });

  test('without a transcript the labels of attendees and assignees', () => {
    const { transcript: _t, ...plain } = labelled;
    expect(speakersOf(plain)).toEqual(['Speaker 1', 'Speaker 2', 'Speaker 3']);
  });
});

describe('speakerNamesOf', () => {
  test.each([
    { names: undefined, expected: {} },
    { names: 'Dana', expected: {} },
    { names: ['Dana'], expected: {} },
    { names: { 'Speaker 1': 'Dana', 'Speaker 2': 7, 'Speaker 3': '  ' }, expected: { 'Speaker 1': 'Dana' } },
  ])('$names', ({ names, expected }) => {
    expect(speakerNamesOf({ ...labelled, speaker_names: names } as unknown as MeetingNotes)).toEqual(expected);
  });
});

describe('names in place of labels', () => {
  const named = renameSpeaker(renameSpeaker(labelled, 'Speaker 1', ' Dana '), 'Speaker 2', 'Eli');

  test('are kept in the notes file after the five members and the transcript', () => {
    expect(named.speaker_names).toEqual({ 'Speaker 1': 'Dana', 'Speaker 2': 'Eli' });
    expect(Object.keys(JSON.parse(notesFileText(named)) as object)).toEqual([
      'title',
      'attendees',
      'summary',
      'action_items',
      'decisions',
      'transcript',
      'speaker_names',
    ]);
  });

  test('apply to attendees, assignees and the transcript, and leave other names alone', () => {
    const shown = withSpeakerNames(named);
    expect(shown.attendees).toEqual(['Dana', 'Eli', 'Ana']);
    expect(shown.action_items.map((item) => item.assignee)).toEqual(['Eli', 'Speaker 3', 'Unassigned']);
    expect(shown.transcript!.map((entry) => entry.speaker)).toEqual(['Dana', 'Ana', 'Eli']);
    expect(shown).not.toHaveProperty('speaker_names');
  });

  test('reach every export, which never carries the names member', () => {
    const shown = withSpeakerNames(named);
    expect(notesToMarkdown(shown)).toContain('**Attendees:** Dana, Eli, Ana\n');
    expect(notesToMarkdown(shown)).toContain('- [00:00] **Dana:** Hello\n');
    expect(actionItemsToText(shown.action_items)).toBe(
      '- [HIGH] Ship → Eli\n- [LOW] Test → Speaker 3\n- [LOW] Plan → Unassigned',
    );
    expect(Object.keys(JSON.parse(notesToJson(named)) as object)).not.toContain('speaker_names');
    expect((JSON.parse(notesToJson(shown)) as MeetingNotes).attendees).toEqual(['Dana', 'Eli', 'Ana']);
  });

  test('an empty name, or the label itself, takes the label back', () => {
    const back = renameSpeaker(renameSpeaker(named, 'Speaker 1', ''), 'Speaker 2', 'Speaker 2');
    expect(back).not.toHaveProperty('speaker_names');
    expect(withSpeakerNames(back)).toEqual(labelled);
  });

  test.each([
    {
      name: 'labels that match keep their names',
      later: labelled,
      expected: { 'Speaker 1': 'Dana', 'Speaker 2': 'Eli' },
    },
    {
      name: 'a label the new notes lack loses its name',
      later: { ...labelled, attendees: ['Speaker 1'], action_items: [], transcript: [] },
      expected: { 'Speaker 1': 'Dana' },
    },
    { name: 'no label matches', later: { ...labelled, attendees: ['Ana'], action_items: [], transcript: [] }, expected: undefined },
  ])('a later summary: $name', ({ later, expected }) => {
    expect(carriedSpeakerNames(named, later).speaker_names).toEqual(expected);
  });

  test('a later summary without earlier notes is unchanged', () => {
    expect(carriedSpeakerNames(undefined, labelled)).toBe(labelled);
  });
});
