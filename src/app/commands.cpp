/*
 * Builds the table through which the page calls the recorder, the library and the hand-off. Each
 * entry gives a command's name, the lane it runs on, its argument types and a handler, which reads
 * the arguments, makes the call and wraps what comes back. A success passes through a reply
 * overload and encode to become JSON text, while a failure's text passes through a Classify
 * function to become a Failure. An argument that cannot be read ends the handler before its call
 * is made. The commands on the recorder's state share one lane; the others run on workers.
 */
#include "app/commands.h"

#include "base/try.h"
#include "handoff/compressed_commands.h"
#include "recorder/input_devices.h"
#include "library/library_commands.h"
#include "recorder/recording_commands.h"
#include "library/export_command.h"
#include "library/notes_commands.h"
#include "library/recording_import.h"
#include "library/retention.h"

namespace corvana {
namespace {

using shell::ArgType;
using shell::Arguments;
using shell::Failure;
using shell::FailureCode;
using shell::Json;
using shell::Reply;
using shell::RunsOn;

Json encode(const std::string& text) { return text; }
Json encode(bool value) { return value; }
Json encode(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
// Nothing prepared answers null. An absent notice leaves its member out altogether, whereas a
// recording's absent started_at is written as null, so a reader of this answer has to test whether
// the member is there.
Json encode(const std::optional<handoff::PreparedRecording>& prepared) {
  if (!prepared) return nullptr;
  Json answer{{"id", prepared->id}, {"mime_type", prepared->mime_type}, {"size_bytes", prepared->size_bytes}};
  if (prepared->notice) answer["notice"] = *prepared->notice;
  answer["copy"] = prepared->copy;
  return answer;
}
// The four described members first; what the other commands need comes after them.
Json encode(const library::RecordingInfo& info) {
  return Json{{"name", info.name},
              {"path", info.path},
              {"size_bytes", info.size_bytes},
              {"modified", info.modified},
              {"id", info.id},
              {"started_at", info.started_at ? Json(*info.started_at) : Json(nullptr)}};
}
// An entry carries either "notes" or "error", never both. A text that could not be read becomes
// part of its own entry and does not turn the whole answer into a failure, so a list still brings
// the other entries.
Json encode(const library::SavedNotes& notes) {
  if (notes.text) return Json{{"path", notes.path}, {"id", notes.id}, {"notes", *notes.text}};
  return Json{{"path", notes.path}, {"id", notes.id}, {"error", notes.text.error()}};
}
// The encode for an element type from another namespace has to be declared above this template:
// argument-dependent lookup searches the element's own namespace, not this one, so an overload
// added further down would not be found. An empty list gives [] and not null, because the array is
// made before the loop.
template <typename T>
Json encode(const std::vector<T>& list) {
  Json array = Json::array();
  for (const auto& element : list) array.push_back(encode(element));
  return array;
}
// The count is taken from the same list that is sent, so the two agree: two moved recordings give
// moved_count 2 and a "moved" list of two. Recordings that failed are listed apart and are not
// counted.
Json encode(const library::RetentionOutcome& outcome) {
  return Json{
      {"moved_count", outcome.moved.size()}, {"moved", encode(outcome.moved)}, {"failed", encode(outcome.failed)}};
}

// The library's and the hand-off's failures are of their files; the recorder's two refusals have
// codes of their own, and the rest of its failures are of the device or the disk.
Failure io(std::string message) { return shell::io_failure(std::move(message)); }
// The refusals are told apart by their whole text. A recorder message that adds even one word to
// either constant no longer matches and is reported as an io failure, so the constants must be
// returned unchanged.
Failure recorder_failure(std::string message) {
  if (message == recorder::kAlreadyRecordingText) return Failure{FailureCode::AlreadyRecording, std::move(message)};
  if (message == recorder::kNotRecordingText) return Failure{FailureCode::NotRecording, std::move(message)};
  return io(std::move(message));
}
using Classify = Failure (*)(std::string);

// When prepare_recording sends the compressed copy: never unless asked.
std::expected<handoff::CompressedCopyUse, Failure> compressed_copy_use(const Arguments& args) {
  // An absent argument means Never, but an unknown word is refused and not treated as absent, so a
  // misspelt "always" cannot quietly prepare a recording without its copy.
  CORVANA_TRY(auto use, args.optional_text("compressed_copy"));
  if (!use) return handoff::CompressedCopyUse::Never;
  if (*use == "beyond_inline") return handoff::CompressedCopyUse::BeyondInline;
  if (*use == "always") return handoff::CompressedCopyUse::Always;
  return std::unexpected(args.invalid("compressed_copy", "\"beyond_inline\" or \"always\""));
}

// Chosen over the plain-value template below for a std::expected, since its parameter is the more
// specialized of the two. The classifier runs only on failure, and callers outside the recorder
// rely on the default, io.
template <typename T>
Reply reply(std::expected<T, std::string> result, Classify classify = io) {
  if (!result) return std::unexpected(classify(std::move(result.error())));
  return encode(*result).dump();
}
// Success without a value still has to answer valid JSON text, hence the literal null. As a
// non-template this overload wins over both templates, which would have no value to encode.
Reply reply(std::expected<void, std::string> result, Classify classify = io) {
  if (!result) return std::unexpected(classify(std::move(result.error())));
  return "null";
}
// For calls that hand back a bare value and have no failure to report.
template <typename T>
Reply reply(T result) {
  return encode(result).dump();
}

// The value is JSON text already, so it is moved out as it stands. Passing it through encode and
// dump as a string would quote it a second time, and the page would receive a string where it
// expects the value.
Reply reply(std::expected<base::JsonText, std::string> result, Classify classify = io) {
  if (!result) return std::unexpected(classify(std::move(result.error())));
  return std::move(result->text);
}

}  // namespace

// The handlers below capture s by copy, which copies the shared_ptr behind the reference. Each
// such closure therefore owns a share of the services and stays valid after this function's
// parameter is gone.
std::vector<shell::Command> program_commands(std::shared_ptr<const CommandServices> services) {
  const std::shared_ptr<const CommandServices>& s = services;
  // Fixed at start-up: read_audio_file limits its reads to it without taking the state lock.
  std::filesystem::path recordings;
  // The lock is held only for this copy. If it cannot be had, the path stays empty. A later change
  // of recordings_dir in the state does not reach the read_audio_file handler, which keeps its own
  // copy.
  if (auto state = services->state->lock()) recordings = (*state)->recordings_dir;
  return {
      shell::declared("start_recording", RunsOn::RecordingLane,
                      {{"deviceName", ArgType::OptionalText}, {"include_system_audio", ArgType::OptionalBoolean}},
                      [s](const Arguments& args) -> Reply {
                        // Handlers that use CORVANA_TRY spell out their Reply return type, because
                        // they can return a failure from several places as well as the final
                        // reply. An absent device name is passed on as absent, so the choice of
                        // input is left to the recorder.
                        CORVANA_TRY(auto device_name, args.optional_text("deviceName"));
                        CORVANA_TRY(auto include_system_audio, args.optional_boolean("include_system_audio"));
                        return reply(recorder::start_recording(*s->state, s->audio, std::move(device_name),
                                                               include_system_audio),
                                     recorder_failure);
                      }),
      shell::declared("stop_recording", RunsOn::RecordingLane, {},
                      [s](const Arguments&) { return reply(recorder::stop_recording(*s->state), recorder_failure); }),
      shell::declared("is_recording", RunsOn::RecordingLane, {},
                      [s](const Arguments&) { return reply(recorder::is_recording(*s->state), recorder_failure); }),
      shell::declared(
          "get_recording_path", RunsOn::RecordingLane, {},
          [s](const Arguments&) { return reply(recorder::get_recording_path(*s->state), recorder_failure); }),
      shell::declared("list_recordings", RunsOn::Worker, {},
                      [s](const Arguments&) { return reply(library::list_recordings(*s->state)); }),
      shell::declared("read_audio_file", RunsOn::Worker,
                      {{"id", ArgType::OptionalText}, {"path", ArgType::OptionalText}},
                      [s, recordings](const Arguments& args) -> Reply {
                        // An id reaches every listed recording, also one whose name is not UTF-8, and the prepared
                        // files; the described path reaches the recordings whose path reads as it is.
                        CORVANA_TRY(auto id, args.optional_text("id"));
                        // The id wins when both arguments are given, and the path is then not even
                        // read. Both are declared optional, so the rule that one must be present
                        // is kept here: without an id, the path is read as a required text.
                        if (id) return reply(library::read_audio_file_by_id(*s->state, *id));
                        CORVANA_TRY(auto path, args.text("path"));
                        return reply(library::read_audio_file(recordings, path));
                      }),
      shell::declared(
          "prepare_recording", RunsOn::Worker,
          {{"id", ArgType::Text}, {"inline_bytes", ArgType::Count}, {"compressed_copy", ArgType::OptionalText}},
          [s](const Arguments& args) -> Reply {
            CORVANA_TRY(auto id, args.text("id"));
            CORVANA_TRY(auto inline_bytes, args.count("inline_bytes"));
            // Read before the hand-off is called, so an unknown word is refused before any
            // preparing begins.
            CORVANA_TRY(auto use, compressed_copy_use(args));
            return reply(
                handoff::prepare_recording(*s->state, id, inline_bytes, handoff::compressed_recordings_folder(), use));
          }),
      shell::declared("read_audio_piece", RunsOn::Worker,
                      {{"id", ArgType::Text}, {"offset", ArgType::Count}, {"length", ArgType::Count}},
                      [s](const Arguments& args) -> Reply {
                        CORVANA_TRY(auto id, args.text("id"));
                        CORVANA_TRY(auto offset, args.count("offset"));
                        CORVANA_TRY(auto length, args.count("length"));
                        return reply(handoff::read_audio_piece(*s->state, id, offset, length));
                      }),
      shell::declared("discard_prepared_recording", RunsOn::Worker, {{"id", ArgType::Text}},
                      [s](const Arguments& args) -> Reply {
                        CORVANA_TRY(auto id, args.text("id"));
                        return reply(handoff::discard_prepared_recording(*s->state, id));
                      }),
      shell::declared("get_input_devices", RunsOn::Worker, {},
                      [s](const Arguments&) { return reply(recorder::get_input_devices(*s->audio)); }),
      shell::declared("list_notes", RunsOn::Worker, {},
                      [s](const Arguments&) { return reply(library::list_notes(*s->state)); }),
      shell::declared("save_notes", RunsOn::Worker, {{"id", ArgType::Text}, {"notes", ArgType::Text}},
                      [s](const Arguments& args) -> Reply {
                        CORVANA_TRY(auto id, args.text("id"));
                        CORVANA_TRY(auto notes, args.text("notes"));
                        return reply(library::save_notes(*s->state, id, notes));
                      }),
      shell::declared("trash_recording", RunsOn::Worker, {{"id", ArgType::Text}},
                      [s](const Arguments& args) -> Reply {
                        CORVANA_TRY(auto id, args.text("id"));
                        return reply(library::trash_recording(*s->state, *s->trash, id));
                      }),
      // Reads any file the user chose, but writes only into the recordings folder.
      shell::declared("import_recording", RunsOn::Worker, {{"path", ArgType::Text}},
                      [s](const Arguments& args) -> Reply {
                        CORVANA_TRY(auto path, args.text("path"));
                        return reply(library::import_recording(*s->state, *s->decoder, path));
                      }),
      shell::declared("recordings_folder", RunsOn::Worker, {},
                      [s](const Arguments&) { return reply(library::recordings_folder_text(*s->state)); }),
      shell::declared(
          "trash_old_recordings", RunsOn::Worker,
          {{"days", ArgType::Count}, {"notes", ArgType::OptionalBoolean}, {"keep", ArgType::OptionalTextList}},
          [s](const Arguments& args) -> Reply {
            CORVANA_TRY(auto days, args.count("days"));
            // Both ends are checked before the narrowing cast below: 0 and 100001 are refused,
            // while 1 and 100000 pass and fit an unsigned without loss.
            if (days == 0 || days > 100000) return std::unexpected(args.invalid("days", "a number of days from 1"));
            CORVANA_TRY(auto notes, args.optional_boolean("notes"));
            // The recordings the page names as in use.
            CORVANA_TRY(auto keep, args.optional_text_list("keep", "a list of recording ids"));
            // The time is read once, when the command runs, and handed over with the limits, so
            // every recording can be judged against the same instant.
            return reply(library::trash_old_recordings(*s->state, *s->trash,
                                                       {.days = static_cast<unsigned>(days),
                                                        .with_notes = notes,
                                                        .keep = std::move(keep),
                                                        .now = std::chrono::system_clock::now()}));
          }),
      shell::declared("export_notes", RunsOn::Worker,
                      {{"folder", ArgType::Text}, {"name", ArgType::Text}, {"text", ArgType::Text}},
                      [](const Arguments& args) -> Reply {
                        // The one handler that captures nothing: it works from its three arguments
                        // alone and takes neither the state nor its lock.
                        CORVANA_TRY(auto folder, args.text("folder"));
                        CORVANA_TRY(auto name, args.text("name"));
                        CORVANA_TRY(auto text, args.text("text"));
                        return reply(library::export_notes(folder, name, text));
                      }),
  };
}

}  // namespace corvana
