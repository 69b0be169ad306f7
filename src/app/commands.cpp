#include "app/commands.h"

#include "handoff/compressed_commands.h"
#include "recorder/input_devices.h"
#include "library/library_commands.h"
#include "base/path_text.h"
#include "recorder/recording_commands.h"
#include "library/export_command.h"
#include "library/notes_commands.h"
#include "library/retention.h"

namespace corvana {
namespace {

using shell::Arguments;
using shell::Json;
using shell::Reply;

Json encode(const std::string& text) { return text; }
Json encode(bool value) { return value; }
Json encode(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json encode(const std::optional<handoff::CompressedRecording>& compressed) {
  if (!compressed) return nullptr;
  return Json{{"path", compressed->path.string()}, {"mime_type", compressed->mime_type}, {"size_bytes", compressed->size_bytes}};
}
Json encode(const library::RecordingInfo& info) {
  Json entry{{"name", info.name}, {"path", info.path}, {"size_bytes", info.size_bytes}, {"modified", info.modified}};
  if (info.path_bytes) entry["path_bytes"] = *info.path_bytes;
  return entry;
}
Json encode(const library::SavedNotes& notes) {
  if (notes.text) return Json{{"path", notes.path}, {"notes", *notes.text}};
  return Json{{"path", notes.path}, {"error", notes.text.error()}};
}
template <typename T>
Json encode(const std::vector<T>& list) {
  Json array = Json::array();
  for (const auto& element : list) array.push_back(encode(element));
  return array;
}
Json encode(const library::RetentionOutcome& outcome) {
  return Json{{"moved_count", outcome.moved.size()}, {"moved", encode(outcome.moved)}, {"failed", encode(outcome.failed)}};
}

// The recordings the page names as in use; anything but a list of texts is refused.
std::expected<std::vector<std::string>, std::string> kept_paths(const Arguments& args) {
  const Json& all = args.json();
  if (!all.is_object() || !all.contains("keep") || all["keep"].is_null()) return std::vector<std::string>{};
  if (!all["keep"].is_array()) return std::unexpected(args.invalid("keep", "a list of paths"));
  std::vector<std::string> paths;
  for (const auto& path : all["keep"]) {
    if (!path.is_string()) return std::unexpected(args.invalid("keep", "a list of paths"));
    paths.push_back(path.get<std::string>());
  }
  return paths;
}

template <typename T>
Reply reply(std::expected<T, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return encode(*result).dump();
}
Reply reply(const std::expected<void, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return "null";
}
template <typename T>
Reply reply(T result) {
  return encode(result).dump();
}

Reply reply(std::expected<base::JsonText, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(result->text);
}

}  // namespace

std::vector<shell::Command> program_commands(CommandServices& services) {
  CommandServices* s = &services;
  return {
      {"start_recording", shell::RunsOn::RecordingLane,
       [s](const Arguments& args) -> Reply {
         auto device_name = args.optional_text("deviceName");
         if (!device_name) return std::unexpected(device_name.error());
         auto include_system_audio = args.optional_boolean("include_system_audio");
         if (!include_system_audio) return std::unexpected(include_system_audio.error());
         return reply(recorder::start_recording(s->state, s->audio, std::move(*device_name), *include_system_audio));
       }},
      {"stop_recording", shell::RunsOn::RecordingLane, [s](const Arguments&) { return reply(recorder::stop_recording(s->state)); }},
      {"is_recording", shell::RunsOn::RecordingLane, [s](const Arguments&) { return reply(recorder::is_recording(s->state)); }},
      {"get_recording_path", shell::RunsOn::RecordingLane,
       [s](const Arguments&) { return reply(recorder::get_recording_path(s->state)); }},
      {"list_recordings", shell::RunsOn::Worker, [s](const Arguments&) { return reply(library::list_recordings(s->state)); }},
      {"read_audio_file", shell::RunsOn::Worker,
       [](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         // A listed path that is not UTF-8 comes back with its exact bytes beside it, which open it.
         auto exact = args.optional_text("pathBytes");
         if (!exact) return std::unexpected(exact.error());
         if (*exact) {
           auto bytes = base::path_from_exact_form(**exact);
           if (!bytes) return std::unexpected(args.invalid("pathBytes", "the hexadecimal bytes of a path"));
           return reply(library::read_audio_file(*bytes));
         }
         return reply(library::read_audio_file(*path));
       }},
      {"prepare_recording", shell::RunsOn::Worker,
       [s](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         auto inline_bytes = args.count("inlineBytes");
         if (!inline_bytes) return std::unexpected(inline_bytes.error());
         return reply(handoff::prepare_recording(s->state, *path, *inline_bytes, handoff::compressed_recordings_folder()));
       }},
      {"read_audio_piece", shell::RunsOn::Worker,
       [](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         auto offset = args.count("offset");
         if (!offset) return std::unexpected(offset.error());
         auto length = args.count("length");
         if (!length) return std::unexpected(length.error());
         return reply(handoff::read_audio_piece(*path, *offset, *length));
       }},
      {"discard_prepared_recording", shell::RunsOn::Worker,
       [](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         return reply(handoff::discard_compressed_recording(*path, handoff::compressed_recordings_folder()));
       }},
      {"get_input_devices", shell::RunsOn::Worker,
       [s](const Arguments&) { return reply(recorder::get_input_devices(*s->audio)); }},
      {"list_notes", shell::RunsOn::Worker, [s](const Arguments&) { return reply(library::list_notes(s->state)); }},
      {"save_notes", shell::RunsOn::Worker,
       [s](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         auto notes = args.text("notes");
         if (!notes) return std::unexpected(notes.error());
         return reply(library::save_notes(s->state, *path, *notes));
       }},
      {"trash_recording", shell::RunsOn::Worker,
       [s](const Arguments& args) -> Reply {
         auto path = args.text("path");
         if (!path) return std::unexpected(path.error());
         return reply(library::trash_recording(s->state, s->trash, *path));
       }},
      {"trash_old_recordings", shell::RunsOn::Worker,
       [s](const Arguments& args) -> Reply {
         auto days = args.count("days");
         if (!days) return std::unexpected(days.error());
         if (*days == 0 || *days > 100000) return std::unexpected(args.invalid("days", "a number of days from 1"));
         auto notes = args.optional_boolean("notes");
         if (!notes) return std::unexpected(notes.error());
         auto keep = kept_paths(args);
         if (!keep) return std::unexpected(keep.error());
         return reply(library::trash_old_recordings(s->state, s->trash,
                                                    {.days = static_cast<unsigned>(*days),
                                                     .with_notes = *notes,
                                                     .keep = std::move(*keep),
                                                     .now = std::chrono::system_clock::now()}));
       }},
      {"export_notes", shell::RunsOn::Worker,
       [](const Arguments& args) -> Reply {
         auto folder = args.text("folder");
         if (!folder) return std::unexpected(folder.error());
         auto name = args.text("name");
         if (!name) return std::unexpected(name.error());
         auto text = args.text("text");
         if (!text) return std::unexpected(text.error());
         return reply(library::export_notes(*folder, *name, *text));
       }},
  };
}

}  // namespace corvana
