import { describe, expect, test } from 'vitest';
import type { MeetingNotes } from './notes';
import { transcriptLines, transcriptOf } from './transcript';

const base: MeetingNotes = { title: 'T', attendees: [], summary: '', action_items: [], decisions: [] };

describe('transcriptOf', () => {
  test.each([
    { name: 'no transcript', transcript: undefined, expected: [] },
    { name: 'not a list', transcript: 'hello', expected: [] },
    {
      name: 'broken entries left out',
      transcript: [
        { start: '00:01', speaker: 'Speaker 1', text: 'Hi' },
        null,
        { start: 5, speaker: 'Speaker 2', text: 'No' },
        { start: '00:09', speaker: 'Speaker 2' },
        { start: '00:10', speaker: 'Speaker 2', text: 'Yes', extra: true },
      ],
      expected: [
        { start: '00:01', speaker: 'Speaker 1', text: 'Hi' },
        { start: '00:10', speaker: 'Speaker 2', text: 'Yes', extra: true },
      ],
    },
  ])('$name', ({ transcript, expected }) => {
    const notes = transcript === undefined ? base : ({ ...base, transcript } as unknown as MeetingNotes);
    expect(transcriptOf(notes)).toEqual(expected);
  });
});

describe('transcriptLines', () => {
  const entry = (start: string) => ({ start, speaker: 'Speaker 1', text: start });

  test.each([
    { name: 'in order within the length', starts: ['00:00', '00:30', '01:00'], duration: 90, seconds: [0, 30, 60] },
    { name: 'the very end', starts: ['01:30'], duration: 90, seconds: [90] },
    { name: 'past the length', starts: ['00:10', '01:31', '5:00:00'], duration: 90, seconds: [10, null, null] },
    { name: 'going backwards', starts: ['00:10', '00:40', '00:20', '00:50'], duration: 90, seconds: [10, 40, null, 50] },
    { name: 'not a time', starts: ['soon', '00:05', ''], duration: 90, seconds: [null, 5, null] },
    { name: 'length not known yet', starts: ['00:00', '00:05'], duration: null, seconds: [null, null] },
    { name: 'hours', starts: ['59:59', '1:00:00'], duration: 4 * 3600, seconds: [3599, 3600] },
  ])('$name', ({ starts, duration, seconds }) => {
    const lines = transcriptLines(starts.map(entry), duration);
    expect(lines.map((line) => line.seconds)).toEqual(seconds);
    expect(lines.map((line) => line.start)).toEqual(starts);
  });
});
