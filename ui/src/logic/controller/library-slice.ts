// The past recordings and the notes saved beside them: listed, searched, opened, deleted, imported
// and swept when old; and the notes of a summary kept beside their recording and exported.

import { failureText } from '../failure-text';
import { exportName, markdownFile, recordingStart } from '../markdown-export';
import type { RecordingInfo } from '../native';
import { notesFileText, type MeetingNotes } from '../notes';
import { importFiles, type ImportContext } from '../recording-import';
import { startRetention } from '../retention';
import { savedNotesById } from '../saved-notes';
import { renameSpeaker, withSpeakerNames } from '../speakers';
import type { ControllerContext } from './deps';

export const kBusyDeleteMessage = 'A recording cannot be deleted while recording or summarizing';
const kLargeLibrary = 1000;

export interface LibraryActions {
  toggleLibrary: () => void;
  refreshRecordings: () => Promise<void>;
  openSavedNotes: (id: string) => void;
  // Names a speaker's label in the notes on screen and keeps the name in their notes file; an
  // empty name takes the label back.
  nameSpeaker: (label: string, name: string) => Promise<void>;
  setLibraryQuery: (query: string) => void;
  requestDelete: (id: string) => void;
  cancelDelete: () => void;
  confirmDelete: () => Promise<void>;
  // Asks for an audio file and brings it in as a recording, listed at once.
  importRecording: () => Promise<void>;
  // Files handed over otherwise (dropped on the window), imported as a chosen one is.
  importFiles: (paths: string[]) => Promise<void>;
}

export interface LibraryLinks {
  isStarting: () => boolean;
  isOwnRecording: (path: string) => boolean;
}

export interface Library {
  actions: LibraryActions;
  // When the recording `id` names was started (ms since the epoch), as the listing says; a recording
  // not yet listed is looked up in a fresh listing. Null when its name does not say.
  startedAtOf: (id: string) => Promise<number | null>;
  // Saved beside the recording and, when the user chose a folder, exported as Markdown. Neither
  // failure undoes the summarization: the notes stay on screen with a line saying what was not kept.
  keepNotes: (path: string, id: string, notes: MeetingNotes, summaryNotices: string[]) => Promise<void>;
  // Reads the list, the saved notes and the recordings' folder at start.
  load: () => void;
  // Moves old recordings to the trash at start and daily after, as the retention setting says.
  sweepOldRecordings: () => void;
}

export function createLibrary({ deps, store }: ControllerContext, links: LibraryLinks): Library {
  const { getState, update } = store;
  // The one reading of the saved notes under way, and whether one has succeeded.
  let notesLoad: Promise<void> | null = null;
  let notesRead = false;
  let listed = false;

  const busy = (): boolean => getState().status !== 'idle' || links.isStarting();

  // The notes are a separate call, so the recordings list answers exactly as it always has. They are
  // read once at start and then kept up to date by this page, which saves them; they are read again
  // only when the folder holds a recording that neither the last reading nor this page made. Either
  // call may fail alone; what it held before stays on screen, with nothing to tell the user.
  const loadNotes = (): Promise<void> =>
    (notesLoad ??= (async () => {
      try {
        update({ savedNotes: savedNotesById(await deps.commands.listNotes()) });
        notesRead = true;
      } catch {
        // As for the list.
      } finally {
        notesLoad = null;
      }
    })());

  const refreshRecordings = async (): Promise<void> => {
    let recordings: RecordingInfo[];
    try {
      recordings = await deps.commands.listRecordings();
    } catch {
      // The previous list stays on screen; a failed listing has nothing to tell the user.
      return;
    }
    // The first listing is covered by the reading of the notes at start.
    const known = listed ? new Set(getState().recordings.map((info) => info.path)) : null;
    listed = true;
    update({ recordings });
    const strangers = known !== null && recordings.some((info) => !known.has(info.path) && !links.isOwnRecording(info.path));
    if (!notesRead || strangers) await loadNotes();
  };

  const importContext: ImportContext = {
    importing: () => getState().importing,
    recordings: () => getState().recordings,
    importOne: (path) => deps.commands.importRecording(path),
    update,
    refresh: refreshRecordings,
    failureText,
    waiting: [],
  };

  // The answers of a large library (megabytes of JSON and every notes file's text) are garbage once
  // indexed, and an idle page never starts a collection of its own.
  const collectAfterLargeLibrary = (): void => {
    if (getState().recordings.length < kLargeLibrary) return;
    deps.commands.collectPageGarbage().catch((failure: unknown) => console.error("Failed to collect the page's memory:", failure));
  };

  const startedAtOf = async (id: string): Promise<number | null> => {
    let info = getState().recordings.find((entry) => entry.id === id);
    if (info === undefined) info = (await deps.commands.listRecordings()).find((entry) => entry.id === id);
    return info?.started_at == null ? null : info.started_at * 1000;
  };

  const keepNotes = async (path: string, id: string, notes: MeetingNotes, summaryNotices: string[]): Promise<void> => {
    const notices = [...summaryNotices];
    try {
      await deps.commands.saveNotes(id, notesFileText(notes));
      // Names given to the speakers while the save was on its way are saved after it; the index
      // keeps those newer notes.
      const state = getState();
      const newer = state.notesId === id && state.notes !== null ? state.notes : notes;
      update({ savedNotes: { ...state.savedNotes, [id]: { notes: newer } } });
    } catch (failure) {
      console.error('Failed to save notes:', failure);
      notices.push(`Notes not saved: ${failureText(failure)}`);
    }
    const folder = getState().notesFolder;
    if (folder !== null) {
      try {
        const date = recordingStart(await startedAtOf(id), deps.today());
        await deps.commands.exportNotes(folder, exportName(date, notes.title), markdownFile(withSpeakerNames(notes), date, path));
      } catch (failure) {
        console.error('Failed to export notes:', failure);
        notices.push(`Markdown not saved: ${failureText(failure)}`);
      }
    }
    if (notices.length > summaryNotices.length && getState().notes === notes) update({ notesNotice: notices.join('\n') });
    await refreshRecordings();
  };

  const loadRecordingsFolder = async (): Promise<void> => {
    try {
      update({ recordingsFolder: await deps.commands.recordingsFolder() });
    } catch {
      // The list then names the usual place, as it always did.
    }
  };

  const load = (): void => {
    void Promise.all([loadNotes(), refreshRecordings()]).then(collectAfterLargeLibrary);
    void loadRecordingsFolder();
  };

  const sweepOldRecordings = (): void => {
    startRetention({
      loadSettings: async () => {
        const retention = await deps.settings.loadRetention();
        update({ retention });
        return retention;
      },
      // The recording being made is the native side's to guard; the one summarized is the page's.
      inUse: () => {
        const state = getState();
        return state.status === 'summarizing' && state.lastRecordingId !== null ? [state.lastRecordingId] : [];
      },
      trashOld: (days, withNotes, keep) => deps.commands.trashOldRecordings(days, withNotes, keep),
      report: (message) => {
        update({ libraryMessage: message });
        void refreshRecordings();
      },
      setInterval: (task, ms) => {
        const handle = globalThis.setInterval(task, ms);
        return () => globalThis.clearInterval(handle);
      },
    });
  };

  return {
    actions: {
      toggleLibrary: () => {
        const opening = !getState().libraryExpanded;
        update({ libraryExpanded: opening });
        if (opening) void refreshRecordings();
      },
      refreshRecordings,
      openSavedNotes: (id) => {
        const saved = getState().savedNotes[id];
        if (busy() || saved === undefined || !('notes' in saved)) return;
        update({ notes: saved.notes, notesId: id, view: 'results', notesNotice: null });
      },
      nameSpeaker: async (label, name) => {
        const state = getState();
        const id = state.notesId;
        if (state.notes === null || id === null) return;
        const notes = renameSpeaker(state.notes, label, name);
        update({ notes, savedNotes: { ...state.savedNotes, [id]: { notes } } });
        try {
          await deps.commands.saveNotes(id, notesFileText(notes));
        } catch (failure) {
          console.error('Failed to save notes:', failure);
          if (getState().notes === notes) update({ notesNotice: `Notes not saved: ${failureText(failure)}` });
        }
      },
      setLibraryQuery: (libraryQuery) => update({ libraryQuery }),
      requestDelete: (id) => {
        if (!busy()) update({ pendingDelete: id, libraryMessage: null });
      },
      cancelDelete: () => update({ pendingDelete: null }),
      confirmDelete: async () => {
        const id = getState().pendingDelete;
        if (id === null) return;
        update({ pendingDelete: null });
        // The list is hidden while busy, but a key can start a recording under an open confirmation.
        if (busy()) {
          update({ libraryMessage: kBusyDeleteMessage });
          return;
        }
        try {
          await deps.commands.trashRecording(id);
        } catch (failure) {
          console.error('Failed to delete recording:', failure);
          update({ libraryMessage: failureText(failure) });
          return;
        }
        const { recordings, savedNotes: { [id]: _deleted, ...savedNotes } } = getState();
        update({ recordings: recordings.filter((info) => info.id !== id), savedNotes });
        await refreshRecordings();
      },
      importRecording: async () => {
        if (getState().importing) return;
        let path: string | null;
        try {
          path = await deps.commands.pickAudioFile();
        } catch (failure) {
          console.error('Failed to choose a file:', failure);
          update({ importMessage: failureText(failure) });
          return;
        }
        if (path === null) return;
        await importFiles([path], importContext);
      },
      importFiles: (paths) => importFiles(paths, importContext),
    },
    startedAtOf,
    keepNotes,
    load,
    sweepOldRecordings,
  };
}
