// The library: listing, notes kept beside recordings, import, delete, speaker names, old recordings.
import { describe, expect, test } from 'vitest';
import {
  kPath,
  kOlderPath,
  kId,
  kOlderId,
  kNotes,
  kRecordings,
  deferred,
  eventually,
  server,
  bridge,
  clock,
  consoleError,
  listings,
  countListing,
  started,
  statusTrail,
  writeRetention,
  useControllerHarness,
} from '../../test-support/controller-harness';
import { jsonAnswer, notesAnswer } from '../../test-support/gemini-test-server';
import { markdownFile } from '../markdown-export';
import type { RecordingInfo } from '../native';
import { notesFileText, notesToJson } from '../notes';
import { kSettingsFile } from '../settings-store';
import { createWorkflowController, type WorkflowController } from '../controller';
import { canRetry, kNoApiKeyMessage, kSummarizingCancelledMessage } from './summarizing';
import { kBusyDeleteMessage } from './library-slice';
import { kInlineBodyBudget, wavInlineBytes } from './handoff';

useControllerHarness();

describe('the recordings library', () => {
  test('opening reloads the list, closing does not', async () => {
    const controller = await started();
    controller.toggleLibrary();
    expect(controller.getState().libraryExpanded).toBe(true);
    await eventually(() => expect(listings).toBe(2));
    controller.toggleLibrary();
    expect(controller.getState().libraryExpanded).toBe(false);
    controller.toggleLibrary();
    await eventually(() => expect(listings).toBe(3));
  });

  test('overlapping reloads: the answer that arrives last fills the list', async () => {
    const controller = await started();
    const answers = [deferred<RecordingInfo[]>(), deferred<RecordingInfo[]>()];
    let call = 0;
    bridge.handlers.set('list_recordings', () => answers[call++]!.promise);
    controller.toggleLibrary();
    controller.toggleLibrary();
    controller.toggleLibrary();
    await eventually(() => expect(call).toBe(2));
    const older = [{ ...kRecordings[0]!, name: 'older.wav' }];
    answers[1]!.resolve([]);
    answers[0]!.resolve(older);
    await eventually(() => expect(controller.getState().recordings).toEqual(older));
  });

  test('a failed reload is silent and keeps the previous list', async () => {
    const controller = await started();
    bridge.failures.set('list_recordings', 'Failed to read directory: Permission denied');
    await controller.refreshRecordings();
    expect(controller.getState().recordings).toEqual(kRecordings);
    expect(consoleError).not.toHaveBeenCalled();
  });

  test('Transcribe summarizes the entry, reloads the list, and a failure offers a retry of that entry', async () => {
    const controller = await started();
    const trail = statusTrail(controller);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(trail).toEqual(['idle', 'summarizing', 'idle']);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: kOlderPath, id: kOlderId }]);
    expect(controller.getState()).toMatchObject({ view: 'results', lastRecordingPath: kOlderPath });
    await eventually(() => expect(listings).toBe(2));

    controller.closeNotes();
    bridge.failures.set('read_audio_file', `Failed to open file ${kOlderPath}: gone`);
    await controller.transcribe(kOlderPath, kOlderId);
    expect(canRetry(controller.getState())).toBe(true);
    bridge.failures.delete('read_audio_file');
    await controller.retry();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: kOlderPath, id: kOlderId });
    expect(controller.getState().view).toBe('results');
  });

  test("each summary, ended in notes or in a failure, has the page's garbage collected after it", async () => {
    const controller = await started();
    await controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toEqual([{}]));
    // Asked once the summary is over.
    const order = bridge.calls.map((call) => call.name);
    expect(order.lastIndexOf('shell:collect_page_garbage')).toBeGreaterThan(order.lastIndexOf('read_audio_file'));

    controller.closeNotes();
    bridge.failures.set('read_audio_file', `Failed to open file ${kOlderPath}: gone`);
    bridge.failures.set('shell:collect_page_garbage', 'The window is closed');
    await controller.transcribe(kOlderPath, kOlderId);
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toHaveLength(2));
    await eventually(() => expect(consoleError).toHaveBeenCalledWith("Failed to collect the page's memory:", 'The window is closed'));
    expect(controller.getState().errorMessage).toBe(`Failed to open file ${kOlderPath}: gone`);
  });

  test('an entry whose name is not UTF-8 is prepared, read, retried and given notes by its id', async () => {
    const controller = await started();
    const shown = '/home/u/Documents/Corvana/caf\uFFFD.wav';
    const id = 'bytes/636166e92e776176';
    bridge.failures.set('read_audio_file', `Failed to open file ${shown}: gone`);
    await controller.transcribe(shown, id);
    expect(bridge.callsOf('prepare_recording')).toEqual([{ id, inline_bytes: wavInlineBytes(kInlineBodyBudget), compressed_copy: 'beyond_inline' }]);
    expect(bridge.callsOf('read_audio_file')).toEqual([{ path: shown, id }]);
    bridge.failures.delete('read_audio_file');
    await controller.retry();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: shown, id });
    expect(controller.getState().view).toBe('results');
    await eventually(() => expect(bridge.callsOf('save_notes')).toEqual([{ id, notes: notesToJson(kNotes) }]));

    // The next recording's id is its own name.
    controller.closeNotes();
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(bridge.callsOf('read_audio_file').at(-1)).toEqual({ path: kPath, id: kId });
  });

  test('Transcribe and Retry wait until a start in flight has answered', async () => {
    const controller = await started();
    bridge.failures.set('read_audio_file', 'Failed to read file: Input/output error');
    await controller.transcribe(kOlderPath, kOlderId);
    expect(canRetry(controller.getState())).toBe(true);
    bridge.failures.delete('read_audio_file');

    const answer = deferred<string>();
    bridge.handlers.set('start_recording', () => answer.promise);
    const starting = controller.toggleRecording();
    await eventually(() => expect(bridge.callsOf('start_recording')).toHaveLength(1));
    await controller.transcribe(kOlderPath, kOlderId);
    await controller.retry();
    expect(bridge.callsOf('read_audio_file')).toHaveLength(1);
    expect(server.requests).toHaveLength(0);
    expect(controller.getState().status).toBe('idle');

    answer.resolve(kPath);
    await starting;
    expect(controller.getState()).toMatchObject({ status: 'recording', lastRecordingPath: kPath });
    expect(bridge.callsOf('read_audio_file')).toHaveLength(1);
  });

  test('Transcribe does nothing unless the workflow is idle', async () => {
    const controller = await started();
    await controller.toggleRecording();
    await controller.transcribe(kOlderPath, kOlderId);
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    expect(controller.getState().lastRecordingPath).toBe(kPath);
  });
});

describe('notes kept beside the recordings', () => {
  const kSavedText = notesToJson(kNotes);

  async function summarized(): Promise<WorkflowController> {
    const controller = await started();
    await controller.toggleRecording();
    await controller.toggleRecording();
    await eventually(() => expect(bridge.notes.get(kId)).toBe(kSavedText));
    return controller;
  }

  test('a successful summarization saves the JSON export beside the recording, then lists it', async () => {
    const controller = await summarized();
    expect(bridge.callsOf('save_notes')).toEqual([{ id: kId, notes: kSavedText }]);
    await eventually(() => expect(controller.getState().savedNotes).toEqual({ [kId]: { notes: kNotes } }));
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('saved notes open in the notes view without a request to Gemini', async () => {
    bridge.notes.set(kId, kSavedText);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, status: 'idle' });
    expect(server.requests).toHaveLength(0);
    expect(bridge.callsOf('read_audio_file')).toEqual([]);
    expect(notesToJson(controller.getState().notes!)).toBe(kSavedText);
  });

  test('unreadable notes keep their reason and open nothing', async () => {
    bridge.handlers.set('list_notes', () => [{ path: kPath, id: kId, notes: '{"title": 1}' }]);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    expect(controller.getState().savedNotes[kId]).toEqual({
      problem: "The notes file does not have the shape of meeting notes: 'attendees' is missing",
    });
    controller.openSavedNotes(kId);
    expect(controller.getState().view).toBe('recorder');
  });

  test('a failed summarization saves nothing, so earlier notes stay', async () => {
    bridge.notes.set(kId, 'earlier');
    server.answer = jsonAnswer({ error: { code: 500, message: 'boom', status: 'INTERNAL' } }, 500);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().errorMessage).not.toBeNull();
    expect(bridge.callsOf('save_notes')).toEqual([]);
    expect(bridge.notes.get(kId)).toBe('earlier');
  });

  test('a cancelled summarization saves nothing, so earlier notes stay', async () => {
    bridge.notes.set(kId, 'earlier');
    server.answer = { ...notesAnswer(kNotes), delayMs: 60_000 };
    const controller = await started();
    const transcribing = controller.transcribe(kPath, kId);
    await eventually(() => expect(server.requests).toHaveLength(1));
    controller.cancelSummarizing();
    await transcribing;
    expect(controller.getState()).toMatchObject({ status: 'idle', errorMessage: kSummarizingCancelledMessage });
    expect(bridge.callsOf('save_notes')).toEqual([]);
    expect(bridge.notes.get(kId)).toBe('earlier');
  });

  test('notes that cannot be saved stay on screen with a line saying so', async () => {
    bridge.failures.set('save_notes', 'Failed to save the notes: rename: No space left on device');
    const controller = await started();
    await controller.transcribe(kPath, kId);
    await eventually(() =>
      expect(controller.getState().notesNotice).toBe(
        'Notes not saved: Failed to save the notes: rename: No space left on device',
      ),
    );
    expect(controller.getState()).toMatchObject({ view: 'results', notes: kNotes, errorMessage: null });
    expect(consoleError).toHaveBeenCalledWith('Failed to save notes:', expect.any(String));
    controller.closeNotes();
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('with a notes folder chosen, the notes are also written there as Markdown', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_folder: '/home/u/Notes' }));
    bridge.handlers.set('export_notes', (args) => `${args.folder as string}/${args.name as string}.md`);
    const controller = await started();
    await eventually(() => expect(controller.getState().notesFolder).toBe('/home/u/Notes'));
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(bridge.callsOf('export_notes')).toHaveLength(1));
    const date = new Date(Date.UTC(2025, 2, 7, 9, 5, 0));
    expect(bridge.callsOf('export_notes')[0]).toEqual({
      folder: '/home/u/Notes',
      name: '2025-03-07 09-05 Weekly sync',
      text: markdownFile(kNotes, date, kPath),
    });
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('a failed export shows once with the notes and does not fail the summarization', async () => {
    bridge.files.set(kSettingsFile, JSON.stringify({ notes_folder: '/gone' }));
    bridge.failures.set('export_notes', "Not a folder for notes: '/gone'");
    const controller = await started();
    await eventually(() => expect(controller.getState().notesFolder).toBe('/gone'));
    await controller.transcribe(kPath, kId);
    await eventually(() =>
      expect(controller.getState().notesNotice).toBe("Markdown not saved: Not a folder for notes: '/gone'"),
    );
    expect(controller.getState()).toMatchObject({ view: 'results', errorMessage: null });
    expect(bridge.notes.get(kId)).toBe(kSavedText);
    controller.closeNotes();
    bridge.notes.set(kId, kSavedText);
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState().notesNotice).toBeNull();
  });

  test('choosing a folder stores it; cancelling the picker keeps the old one; Stop removes it', async () => {
    const picks: (string | null)[] = ['/home/u/Notes', null];
    bridge.handlers.set('shell:pick_folder', () => picks.shift());
    const controller = await started();
    await controller.chooseNotesFolder();
    expect(controller.getState().notesFolder).toBe('/home/u/Notes');
    expect(bridge.file(kSettingsFile)).toEqual({ notes_folder: '/home/u/Notes' });
    await controller.chooseNotesFolder();
    expect(controller.getState().notesFolder).toBe('/home/u/Notes');
    await controller.clearNotesFolder();
    expect(controller.getState().notesFolder).toBeNull();
    expect(bridge.file(kSettingsFile)).toEqual({});
  });
});

describe('importing a recording', () => {
  const kImported: RecordingInfo = {
    name: 'corvana_20240102_030405.wav',
    path: '/home/u/Documents/Corvana/corvana_20240102_030405.wav',
    size_bytes: 96044,
    modified: '2025-03-08 10:00',
    id: 'corvana_20240102_030405.wav',
    started_at: Date.UTC(2024, 0, 2, 3, 4, 5) / 1000,
  };

  test('the chosen file is imported and listed at once, ahead of the next listing, with the list opened', async () => {
    bridge.handlers.set('shell:pick_audio_file', () => '/home/u/Music/call.m4a');
    const answer = deferred<RecordingInfo>();
    bridge.handlers.set('import_recording', () => answer.promise);
    let listed = kRecordings;
    bridge.handlers.set('list_recordings', () => {
      countListing();
      return listed;
    });
    const controller = await started();
    const importing = controller.importRecording();
    await eventually(() => expect(controller.getState().importing).toBe(true));
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/u/Music/call.m4a' }]);
    listed = [kImported, ...kRecordings];
    answer.resolve(kImported);
    await importing;
    expect(controller.getState()).toMatchObject({ importing: false, importMessage: null, libraryExpanded: true });
    expect(controller.getState().recordings.map((info) => info.id)).toEqual([kImported.id, kId]);
    expect(controller.getState().library.entries.map((entry) => entry.info.id)).toEqual([kImported.id, kId]);
  });

  test.each([
    ['a refused file', 'import_recording', "Cannot import 'notes.mp3': it is not an audio file Corvana can read (WAV, FLAC, Ogg, MP3 or M4A)"],
    ['a chooser that failed', 'shell:pick_audio_file', 'The chosen file is not on this computer'],
  ])('%s shows its message until the next import, and the list stays as it was', async (_case, failing, message) => {
    bridge.handlers.set('shell:pick_audio_file', () => '/home/u/notes.mp3');
    bridge.failures.set(failing, message);
    const controller = await started();
    await controller.importRecording();
    expect(controller.getState()).toMatchObject({ importing: false, importMessage: message });
    expect(controller.getState().recordings).toEqual(kRecordings);
    bridge.failures.delete(failing);
    bridge.handlers.set('import_recording', () => kImported);
    await controller.importRecording();
    expect(controller.getState().importMessage).toBeNull();
  });

  test('a cancelled chooser imports nothing; a second press while importing is ignored', async () => {
    const picks: (string | null)[] = [null, '/home/u/a.flac', '/home/u/b.flac'];
    bridge.handlers.set('shell:pick_audio_file', () => picks.shift());
    const answer = deferred<RecordingInfo>();
    bridge.handlers.set('import_recording', () => answer.promise);
    const controller = await started();
    await controller.importRecording();
    expect(bridge.callsOf('import_recording')).toHaveLength(0);
    expect(controller.getState().importing).toBe(false);
    const first = controller.importRecording();
    await eventually(() => expect(controller.getState().importing).toBe(true));
    await controller.importRecording();
    answer.resolve(kImported);
    await first;
    expect(bridge.callsOf('import_recording')).toEqual([{ path: '/home/u/a.flac' }]);
  });
});

describe('the library kept while the page lives', () => {
  const notesReads = () => bridge.callsOf('list_notes').length;

  test('the notes are read once: opening the list again reloads the list alone', async () => {
    bridge.notes.set(kId, notesToJson(kNotes));
    const controller = await started();
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toEqual({ notes: kNotes }));
    const entry = controller.getState().library.entries[0];
    for (let i = 0; i < 3; i += 1) {
      controller.toggleLibrary();
      controller.toggleLibrary();
    }
    await eventually(() => expect(listings).toBe(4));
    expect(notesReads()).toBe(1);
    // An unchanged recording keeps its entry, search text and all.
    expect(controller.getState().library.entries[0]).toBe(entry);
  });

  test('notes just saved are in the index at once, without reading the notes again', async () => {
    const controller = await started();
    expect(controller.getState().library.entries[0]?.saved).toBeUndefined();
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toEqual({ notes: kNotes }));
    expect(controller.getState().library.entries[0]!.text).toContain('weekly sync');
    expect(notesReads()).toBe(1);
  });

  test('a recording that appears from elsewhere has its notes read; one this page made does not', async () => {
    const controller = await started();
    const made: RecordingInfo = {
      name: 'corvana_20250308_100000.wav',
      path: '/home/u/Documents/Corvana/corvana_20250308_100000.wav',
      size_bytes: 44,
      modified: '2025-03-08 10:00',
      id: 'corvana_20250308_100000.wav',
      started_at: Date.UTC(2025, 2, 8, 10, 0, 0) / 1000,
    };
    bridge.handlers.set('start_recording', () => made.path);
    bridge.handlers.set('list_recordings', () => [made, ...kRecordings]);
    await controller.toggleRecording();
    await controller.toggleRecording();
    await eventually(() => expect(controller.getState().recordings).toHaveLength(2));
    expect(notesReads()).toBe(1);

    const copied = { ...made, name: 'copied.wav', path: '/home/u/Documents/Corvana/copied.wav', id: 'copied.wav', started_at: null };
    bridge.notes.set(copied.id, notesToJson({ ...kNotes, title: 'Copied in' }));
    bridge.handlers.set('list_recordings', () => [copied, made, ...kRecordings]);
    controller.toggleLibrary();
    await eventually(() => expect(controller.getState().library.entries[0]?.saved).toMatchObject({ notes: { title: 'Copied in' } }));
    expect(notesReads()).toBe(2);
  });

  test('a recording made without a key is counted at once', async () => {
    bridge.credentials.clear();
    const made: RecordingInfo = { ...kRecordings[0]!, name: 'corvana_20250308_100000.wav', path: '/r/corvana_20250308_100000.wav' };
    const controller = await started();
    bridge.handlers.set('list_recordings', () => [made, ...kRecordings]);
    await controller.toggleRecording();
    await controller.toggleRecording();
    expect(controller.getState()).toMatchObject({ view: 'settings', errorMessage: kNoApiKeyMessage });
    await eventually(() => expect(controller.getState().library.entries.map((entry) => entry.info)).toEqual([made, ...kRecordings]));
  });

  test("a large library has the page's garbage collected once it is indexed; a small one does not", async () => {
    const many = Array.from({ length: 1000 }, (_, i): RecordingInfo => ({ ...kRecordings[0]!, name: `r${i}.wav`, path: `/r/r${i}.wav` }));
    bridge.handlers.set('list_recordings', () => many);
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() => expect(bridge.callsOf('shell:collect_page_garbage')).toHaveLength(1));
    expect(controller.getState().library.entries).toHaveLength(1000);
    const order = bridge.calls.map((call) => call.name);
    expect(order.indexOf('shell:collect_page_garbage')).toBeGreaterThan(order.lastIndexOf('list_notes'));

    bridge.calls.length = 0;
    bridge.handlers.set('list_recordings', () => kRecordings);
    const small = createWorkflowController(clock.deps());
    small.start();
    await eventually(() => expect(small.getState().library.entries).toHaveLength(1));
    await eventually(() => expect(bridge.callsOf('list_notes')).toHaveLength(1));
    expect(bridge.callsOf('shell:collect_page_garbage')).toEqual([]);
  });

  test('a delete takes the entry out of the index', async () => {
    bridge.handlers.set('trash_recording', () => null);
    const controller = await started();
    bridge.handlers.set('list_recordings', () => []);
    controller.requestDelete(kPath);
    await controller.confirmDelete();
    expect(controller.getState().library.entries).toEqual([]);
  });
});

describe('deleting a recording', () => {
  test('asks first, then moves it to the trash and reloads the list', async () => {
    const trashed: string[] = [];
    bridge.handlers.set('trash_recording', (args) => {
      trashed.push(args.id as string);
      return null;
    });
    const controller = await started();
    controller.requestDelete(kId);
    expect(controller.getState().pendingDelete).toBe(kId);
    controller.cancelDelete();
    expect(controller.getState().pendingDelete).toBeNull();
    expect(trashed).toEqual([]);

    controller.requestDelete(kId);
    await controller.confirmDelete();
    expect(trashed).toEqual([kId]);
    expect(controller.getState().pendingDelete).toBeNull();
    expect(listings).toBe(2);
  });

  test('a refusal is shown in the library and the row stays', async () => {
    bridge.failures.set('trash_recording', 'Cannot delete a recording while it is being recorded');
    const controller = await started();
    controller.requestDelete(kId);
    await controller.confirmDelete();
    expect(controller.getState()).toMatchObject({
      libraryMessage: 'Cannot delete a recording while it is being recorded',
      recordings: kRecordings,
    });
  });

  test('nothing is deleted while recording or summarizing', async () => {
    const controller = await started();
    controller.requestDelete(kId);
    await controller.toggleRecording();
    await controller.confirmDelete();
    expect(bridge.callsOf('trash_recording')).toEqual([]);
    expect(controller.getState().libraryMessage).toBe(kBusyDeleteMessage);
    controller.requestDelete(kId);
    expect(controller.getState().pendingDelete).toBeNull();
  });
});

describe('names for speakers', () => {
  const kLabelled = {
    ...kNotes,
    attendees: ['Speaker 1', 'Speaker 2'],
    action_items: [{ task: 'Ship', assignee: 'Speaker 2', priority: 'high' }],
    transcript: [{ start: '00:01', speaker: 'Speaker 1', text: 'Hello' }],
  };

  test('a name is kept in the notes file of the notes on screen and shown in the saved list', async () => {
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    expect(controller.getState().notesId).toBe(kId);
    await controller.nameSpeaker('Speaker 2', 'Eli');
    const named = { ...kLabelled, speaker_names: { 'Speaker 2': 'Eli' } };
    expect(bridge.notes.get(kId)).toBe(notesFileText(named));
    expect(controller.getState().notes).toEqual(named);
    expect(controller.getState().savedNotes[kId]).toEqual({ notes: named });
  });

  test('a failed save says so beside the notes, which keep the name', async () => {
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await controller.transcribe(kPath, kId);
    await eventually(() => expect(bridge.callsOf('save_notes')).toHaveLength(1));
    bridge.handlers.set('save_notes', () => {
      // eslint-disable-next-line @typescript-eslint/only-throw-error -- the bridge fails with plain values, as the shell's does
      throw 'Failed to write file: No space left on device';
    });
    await controller.nameSpeaker('Speaker 1', 'Dana');
    expect(controller.getState().notes!.speaker_names).toEqual({ 'Speaker 1': 'Dana' });
    expect(controller.getState().notesNotice).toBe('Notes not saved: Failed to write file: No space left on device');
  });

  test('a later Transcribe keeps the names whose labels it uses again', async () => {
    bridge.notes.set(kId, notesFileText({ ...kLabelled, speaker_names: { 'Speaker 1': 'Dana', 'Speaker 3': 'Flo' } }));
    server.answer = notesAnswer(kLabelled);
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    await controller.transcribe(kPath, kId);
    const kept = { ...kLabelled, speaker_names: { 'Speaker 1': 'Dana' } };
    expect(controller.getState().notes).toEqual(kept);
    await eventually(() => expect(bridge.notes.get(kId)).toBe(notesFileText(kept)));
  });

  test('opening saved notes plays and names against their own recording', async () => {
    bridge.notes.set(kId, notesFileText(kLabelled));
    const controller = await started();
    await eventually(() => expect(controller.getState().savedNotes[kId]).toBeDefined());
    controller.openSavedNotes(kId);
    expect(controller.getState().notesId).toBe(kId);
    controller.closeNotes();
    expect(controller.getState().notesId).toBeNull();
  });
});

describe('deleting old recordings', () => {
  test('at start the chosen age is swept, the library says how many moved and is listed again', async () => {
    writeRetention({ delete_recordings_after_days: 30 });
    bridge.handlers.set('trash_old_recordings', () => ({ moved_count: 3, moved: [kOlderPath], failed: [] }));
    const controller = createWorkflowController(clock.deps());
    controller.start();
    await eventually(() =>
      expect(controller.getState().libraryMessage).toBe('3 recordings older than 30 days were moved to the trash'),
    );
    expect(bridge.callsOf('trash_old_recordings')).toEqual([{ days: 30, notes: false, keep: [] }]);
    expect(controller.getState().retention).toEqual({ days: 30, withNotes: false });
    await eventually(() => expect(listings).toBe(2));
  });

  test('kept for good by default: nothing is asked; a change is written to the settings file', async () => {
    const controller = await started();
    await controller.setRetention({ days: 90, withNotes: true });
    expect(bridge.callsOf('trash_old_recordings')).toEqual([]);
    expect(JSON.parse(bridge.files.get(kSettingsFile)!)).toMatchObject({
      delete_recordings_after_days: 90,
      delete_recordings_notes_too: true,
    });
  });
});
