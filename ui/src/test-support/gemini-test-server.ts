// The page's tests reach the one Gemini stand-in, which the end-to-end tests and the benchmarks
// share, through here.
export {
  kInlineLimitBytes,
  kUploadGranularity,
  jsonAnswer,
  jsonErrorAnswer,
  notesAnswer,
  partsAnswer,
  questionAnswer,
  standInTranscript,
  startGeminiTestServer,
  textErrorAnswer,
  GeminiStandIn,
  type Answer,
  type GeminiTestServer,
  type Processing,
  type ReceivedRequest,
  type UploadFailure,
  type UploadStep,
  type UploadedFile,
} from '../../../tests/support/gemini-stand-in.mjs';
