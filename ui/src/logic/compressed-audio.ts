// Which audio of a recording goes to Gemini. While recording, the native side also writes the
// recording as Ogg Opus beside the WAV, about a tenth of its size. A recording too long for the
// WAV to go inline sends that copy (inline while it fits, the upload beyond) instead of waiting for a
// FLAC encoding after the stop; with "Send compressed audio" every recording does. A recording
// without a copy that can stand in for it goes the way it always went: the WAV while it fits, else
// FLAC. An imported recording in a format Gemini takes keeps its original beside the WAV, which goes
// in its place whenever a copy is asked for. A service that refuses the copy's type is not asked again.

import { GeminiApiError, GeminiPayloadTooLargeError } from './gemini-client';
import type { CompressedCopyUse, PreparedRecording } from './native';

// What prepare_recording is asked for: no copy once the service has refused its type, every
// recording's copy with the setting on, else the copy only where the WAV is too long to go inline.
export function compressedCopyUse(sendCompressedAudio: boolean, refused: boolean): CompressedCopyUse | null {
  if (refused) return null;
  return sendCompressedAudio ? 'always' : 'beyond_inline';
}

// Whether the audio sent was a copy kept beside the recording (the compressed copy, an imported
// recording's original) rather than the WAV or an encoding of it: only that has the WAV to fall
// back to.
export function sentACopy(prepared: PreparedRecording | null): prepared is PreparedRecording {
  return prepared?.copy === true;
}

// A refusal of the request as such (400) that names the audio's format: the type, the container or
// the codec, or MIME types at all. Any other failure is the summary's own and is shown as it is.
const kNamesTheFormat = /audio\/(ogg|mp3|aac|aiff|flac)|\bogg\b|\bopus\b|\bmp3\b|mime.?type/i;

export function refusesCompressedAudio(failure: unknown): boolean {
  return (
    failure instanceof GeminiApiError &&
    !(failure instanceof GeminiPayloadTooLargeError) &&
    failure.status === 400 &&
    kNamesTheFormat.test(failure.message)
  );
}
