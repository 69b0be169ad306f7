// From a stopped recording to its notes: the audio goes to Gemini inline while it fits, else as an
// encoded copy or through the Files API, and whatever was prepared or uploaded for it is cleaned up
// however the summary ends. One plain function: it reads no state but what its dependencies answer.

import { GeminiApiError, GeminiPayloadTooLargeError, type AudioPart, type Summarizer } from '../gemini-client';
import { base64JsonBytes, budgetAfterRefusal } from '../inline-budget';
import { compressedCopyUse, refusesCompressedAudio, sentACopy } from '../compressed-audio';
import type { CompressedCopyUse, PreparedRecording } from '../native';
import type { MeetingNotes } from '../notes';
import type { SettingsStore } from '../settings-store';
import type { RecordingCommands } from './deps';
import type { HandOffProgress } from './workflow-state';

// The service takes at most 100 MB of request inline; past this much the audio goes another way,
// with room to spare for the rest of the request.
export const kInlineBodyBudget = 95_000_000;
// The instruction, prompt and schema around the audio take under 3 kB.
const kRequestOverheadBytes = 16 * 1024;

// The Base64 audio a request body of `budget` bytes holds, and the longest WAV that fits in it
// (about 37 minutes of our recordings under the service's budget).
function inlineBase64Bytes(budget: number): number {
  return budget - kRequestOverheadBytes;
}

export function wavInlineBytes(budget: number): number {
  return Math.max(0, Math.floor(inlineBase64Bytes(budget) / 4) * 3);
}

function base64Length(bytes: number): number {
  return Math.ceil(bytes / 3) * 4;
}

export interface Recording {
  path: string;
  id: string;
}

export interface HandOffDeps {
  commands: Pick<
    RecordingCommands,
    'readAudioFile' | 'readPreparedRecording' | 'prepareRecording' | 'readAudioPiece' | 'discardPreparedRecording' | 'collectPageGarbage'
  >;
  settings: Pick<
    SettingsStore,
    'loadInlineBudget' | 'saveInlineBudget' | 'loadCompressedAudioRefused' | 'saveCompressedAudioRefused' | 'rememberUpload' | 'forgetUpload'
  >;
  // The largest request body sent inline, in bytes, unless the service has refused a smaller one.
  inlineBodyBudget: number;
  // Whether the user asked for the compressed copy of every recording, once the setting was read.
  sendCompressedAudio: () => Promise<boolean>;
  // Settles once the key was read: a keyring slow to answer holds up only the summary.
  keyRead: () => Promise<void>;
  // The summarizer for the key in use; null when there is none.
  summarizer: () => Summarizer | null;
  onProgress: (progress: HandOffProgress | null) => void;
}

export type HandOffOutcome =
  | { kind: 'notes'; notes: MeetingNotes; notices: string[] }
  // No key to summarize with: the recording waits for one.
  | { kind: 'no-key' }
  | { kind: 'cancelled' }
  | { kind: 'failed'; failure: unknown };

// The file's name stays in the settings until the service has answered its delete: deleted, or
// gone already, or not the current key's to delete. Without an answer it is tried again on the
// next start; the service drops it after two days in any case.
export async function deleteUpload(summarizer: Summarizer, name: string, settings: Pick<SettingsStore, 'forgetUpload'>): Promise<void> {
  try {
    await summarizer.deleteFile(name);
  } catch (failure) {
    console.error('Failed to delete the uploaded recording:', failure);
    if (!(failure instanceof GeminiApiError)) return;
  }
  await settings.forgetUpload(name);
}

// Uploads a page that went away mid-summary (reloaded, quit) did not delete.
export async function deleteLeftoverUploads(
  createSummarizer: () => Summarizer,
  settings: Pick<SettingsStore, 'loadUploadsToDelete' | 'forgetUpload'>,
): Promise<void> {
  const names = await settings.loadUploadsToDelete();
  if (names.length === 0) return;
  const summarizer = createSummarizer();
  for (const name of names) await deleteUpload(summarizer, name, settings);
}

export async function summarizeRecording({ path, id }: Recording, deps: HandOffDeps, signal: AbortSignal): Promise<HandOffOutcome> {
  const { commands, settings } = deps;
  const cancelled: HandOffOutcome = { kind: 'cancelled' };
  let prepared: PreparedRecording | null = null;
  const discard = (file: PreparedRecording): void => {
    commands
      .discardPreparedRecording(file.id)
      .catch((failure: unknown) => console.error('Failed to remove the prepared recording:', failure));
  };
  const prepare = (budget: number, use: CompressedCopyUse | null): Promise<PreparedRecording | null> =>
    use === null ? commands.prepareRecording(id, wavInlineBytes(budget)) : commands.prepareRecording(id, wavInlineBytes(budget), use);

  // The file goes through the Files API and is deleted as soon as the summary is over, however it
  // ended. Its display name is the recording's own id.
  const summarizeUploaded = async (
    summarizer: Summarizer,
    audio: { id: string; mimeType: string; sizeBytes: number },
    onNotice: (notice: string) => void,
  ): Promise<MeetingNotes> => {
    deps.onProgress({ stage: 'uploading', percent: 0 });
    const file = await summarizer.uploadAudio(
      {
        sizeBytes: audio.sizeBytes,
        mimeType: audio.mimeType,
        displayName: id,
        readPiece: (offset, length) => commands.readAudioPiece(audio.id, offset, length),
      },
      (percent) => {
        if (!signal.aborted) deps.onProgress({ stage: 'uploading', percent });
      },
      signal,
    );
    try {
      await settings.rememberUpload(file.name);
      await summarizer.waitUntilActive(file, signal);
      const part: AudioPart = { fileData: { fileUri: file.uri, mimeType: file.mimeType || audio.mimeType } };
      deps.onProgress(null);
      return await summarizer.summarizeAudio(part, signal, onNotice);
    } finally {
      void deleteUpload(summarizer, file.name, settings);
    }
  };

  // Inline, unless the service refuses it for its size: then the budget is lowered for the next
  // summaries and this one goes through the Files API at once, without a word to the user.
  const summarizeInline = async (
    budget: number,
    send: () => Promise<MeetingNotes>,
    upload: () => Promise<MeetingNotes>,
  ): Promise<MeetingNotes> => {
    try {
      return await send();
    } catch (failure) {
      if (!(failure instanceof GeminiPayloadTooLargeError)) throw failure;
      await settings.saveInlineBudget(budgetAfterRefusal(budget, failure));
      return upload();
    }
  };

  // An encoded recording goes inline while that fits, and through the Files API beyond.
  const summarizePrepared = async (
    summarizer: Summarizer,
    file: PreparedRecording,
    budget: number,
    onNotice: (notice: string) => void,
  ): Promise<MeetingNotes | null> => {
    const audio = { id: file.id, mimeType: file.mime_type, sizeBytes: file.size_bytes };
    const upload = (): Promise<MeetingNotes> => summarizeUploaded(summarizer, audio, onNotice);
    if (base64Length(file.size_bytes) > inlineBase64Bytes(budget)) return upload();
    const dataJson = await commands.readPreparedRecording(file.id);
    if (signal.aborted) return null;
    deps.onProgress(null);
    const inline: AudioPart = { inlineData: { mimeType: audio.mimeType, dataJson } };
    return summarizeInline(budget, () => summarizer.summarizeAudio(inline, signal, onNotice), upload);
  };

  try {
    const budget = Math.min(deps.inlineBodyBudget, (await settings.loadInlineBudget()) ?? Infinity);
    const sendCompressed = await deps.sendCompressedAudio();
    const use = compressedCopyUse(sendCompressed, await settings.loadCompressedAudioRefused());
    prepared = await prepare(budget, use);
    if (signal.aborted) return cancelled;
    let audio = prepared !== null ? null : await commands.readAudioFile(path, id);
    if (signal.aborted) return cancelled;
    await deps.keyRead();
    if (signal.aborted) return cancelled;
    const summarizer = deps.summarizer();
    if (summarizer === null) return { kind: 'no-key' };
    const notices: string[] = [];
    const onNotice = (notice: string): void => void notices.push(notice);
    const uploadWav = async (wav: Blob): Promise<MeetingNotes> => {
      const sizeBytes = await base64JsonBytes(wav);
      return summarizeUploaded(summarizer, { id, mimeType: 'audio/wav', sizeBytes }, onNotice);
    };
    const send = (file: PreparedRecording | null, wav: Blob | null): Promise<MeetingNotes | null> =>
      file === null
        ? summarizeInline(
            budget,
            () => summarizer.summarizeMeeting(wav!, signal, onNotice),
            () => uploadWav(wav!),
          )
        : summarizePrepared(summarizer, file, budget, onNotice);
    let notes: MeetingNotes | null;
    try {
      notes = await send(prepared, audio);
    } catch (failure) {
      if (!sentACopy(prepared) || signal.aborted || !refusesCompressedAudio(failure)) throw failure;
      // A service that takes no Ogg gets this recording the way it always went, at once, and
      // every later one too.
      console.warn('Compressed audio was refused, sending the recording as before:', failure);
      await settings.saveCompressedAudioRefused();
      discard(prepared);
      // Gone already, so that a failure below does not discard it twice.
      prepared = null;
      prepared = await prepare(budget, null);
      if (signal.aborted) return cancelled;
      audio = prepared !== null ? null : await commands.readAudioFile(path, id);
      if (signal.aborted) return cancelled;
      notes = await send(prepared, audio);
    }
    if (signal.aborted || notes === null) return cancelled;
    return { kind: 'notes', notes, notices };
  } catch (failure) {
    return signal.aborted ? cancelled : { kind: 'failed', failure };
  } finally {
    if (prepared !== null) discard(prepared);
    // The request's body (a copy of the recording) is garbage once this call is over. The page's
    // process collects on a message from the shell, which it takes only after this task, when
    // this call's own variables are gone too.
    commands.collectPageGarbage().catch((failure: unknown) => console.error("Failed to collect the page's memory:", failure));
  }
}
