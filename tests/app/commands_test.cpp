/*
 * Runs the program's commands through a command table, JSON arguments in and JSON text or a
 * failure out, against a temporary folder with fakes for audio, trash and decoding. The fixture
 * shares ownership of the fakes and the state with the table, so a test can change a device or
 * poison the state lock and see the next call react. Many answers are compared as one string,
 * failures marked by a prefix. The last test leaves the fixture and drives a worker thread, to
 * check who owns what when the program quits.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "library/audio_decoder.h"
#include "library/file_trash.h"
#include "shell/ipc/command_worker.h"

#include "support/fake_audio_backend.h"
#include "support/temp_dir.h"

namespace corvana {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// Remembers what it was asked to trash and leaves the files where they are.
class ListedTrash final : public library::FileTrash {
 public:
  std::expected<void, std::string> trash(const fs::path& path) override {
    trashed.push_back(path);
    return {};
  }
  // In the order asked, which the tests compare: notes go before their recording.
  std::vector<fs::path> trashed;
};

// Hands out one second of a rising ramp for every file, whatever it holds.
class RampDecoder final : public library::AudioDecoder {
 public:
  std::expected<void, Error> decode(const fs::path&, std::uint32_t sample_rate, const Opened& opened,
                                    const Samples& samples) override {
    if (!opened(1000)) return {};
    std::vector<std::int16_t> ramp(sample_rate);
    // A rate of 16000 gives the samples 0 to 15999, which fit 16 bits.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
    (void)samples(ramp);
    return {};
  }
};

class Commands : public ::testing::Test {
 protected:
  // A default device whose name needs escaping in JSON, and one more.
  Commands() {
    audio_->default_id = "mic";
    audio_->devices = {{.id = "mic", .name = "Say \"hi\" Mic"}, {.id = "other", .name = "Other"}};
  }

  // Nothing for a name that is no command of the program.
  std::optional<shell::Reply> call(std::string_view name, const Json& args = Json::object()) {
    if (table_.find(name) == nullptr) return std::nullopt;
    return table_.call(name, args);
  }
  // The answer's JSON text, or "error: " and the failure text.
  std::string outcome(std::string_view name, const Json& args = Json::object()) {
    auto reply = call(name, args);
    if (!reply) return "not handled";
    return *reply ? **reply : "error: " + reply->error().message;
  }
  // The folder the state was made with. The fixture does not create it, so its absence after a
  // call can show that the command's body did not run.
  fs::path folder() const { return dir_.path() / "Documents" / "Corvana"; }

  // Throws while the guard is held, so the guard is released during unwinding, which leaves the
  // lock poisoned. The exception is caught here, and the test goes on with a lock that refuses
  // later calls.
  void poison_state_lock() {
    try {
      auto guard = state_.lock();
      throw std::runtime_error("a body failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }

  TempDir dir_;
  std::shared_ptr<recorder::SharedState> shared_state_ =
      std::make_shared<recorder::SharedState>(recorder::make_app_state(dir_.path() / "Documents" / "Corvana"));
  recorder::SharedState& state_ = *shared_state_;
  std::shared_ptr<corvana::testing::FakeAudioBackend> audio_ = std::make_shared<corvana::testing::FakeAudioBackend>();
  std::shared_ptr<ListedTrash> listed_trash_ = std::make_shared<ListedTrash>();
  ListedTrash& trash_ = *listed_trash_;
  shell::CommandTable table_{program_commands(std::make_shared<const CommandServices>(
      CommandServices{shared_state_, audio_, listed_trash_, std::make_shared<RampDecoder>()}))};
};

TEST_F(Commands, ReportsNamesThatAreNoCommandAsNotHandled) {
  for (const char* name : {"Is_recording", "IS_RECORDING", "toggle_window", "", "list_recordings ", "quit"}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
}

// The recording commands have a lane of their own, so that a library read never holds up a stop.
TEST_F(Commands, RunTheRecordingCommandsOnTheirOwnLaneAndTheRestOnTheWorker) {
  const std::pair<const char*, shell::RunsOn> cases[] = {
      {"start_recording", shell::RunsOn::RecordingLane}, {"stop_recording", shell::RunsOn::RecordingLane},
      {"is_recording", shell::RunsOn::RecordingLane},    {"get_recording_path", shell::RunsOn::RecordingLane},
      {"list_recordings", shell::RunsOn::Worker},        {"read_audio_file", shell::RunsOn::Worker},
      {"get_input_devices", shell::RunsOn::Worker},
  };
  for (const auto& [name, lane] : cases) {
    ASSERT_NE(table_.find(name), nullptr) << name;
    EXPECT_EQ(table_.find(name)->runs_on, lane) << name;
  }
}

TEST_F(Commands, EncodesAnswersAsJson) {
  // With no folder and no recording yet, the answers are false, null and an empty list, not
  // failures.
  EXPECT_EQ(outcome("is_recording"), "false");
  EXPECT_EQ(outcome("get_recording_path"), "null");
  EXPECT_EQ(outcome("list_recordings"), "[]");
  // The default device is marked on both sides of its name; the quotes inside it stay escaped in
  // the JSON.
  EXPECT_EQ(outcome("get_input_devices"), R"j(["⬤ Say \"hi\" Mic (Default)","Other"])j");

  fs::create_directories(folder());
  std::ofstream(folder() / "a.wav") << "abc";
  const std::string text = outcome("list_recordings");
  const auto listed = Json::parse(text);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_LT(text.find("\"name\""), text.find("\"path\""));
  EXPECT_LT(text.find("\"path\""), text.find("\"size_bytes\""));
  EXPECT_LT(text.find("\"size_bytes\""), text.find("\"modified\""));
  EXPECT_EQ(listed[0]["size_bytes"], 3);
  EXPECT_EQ(listed[0]["path"], (folder() / "a.wav").string());
  // The id and the start come after the four described members.
  EXPECT_LT(text.find("\"modified\""), text.find("\"id\""));
  EXPECT_LT(text.find("\"id\""), text.find("\"started_at\""));
  EXPECT_EQ(listed[0]["id"], "a.wav");
  EXPECT_EQ(listed[0]["started_at"], nullptr);

  // YWJj is "abc" in Base64, and the outer quotes are JSON's. Path and id reach the same file.
  EXPECT_EQ(outcome("read_audio_file", {{"path", (folder() / "a.wav").string()}}), "\"YWJj\"");
  EXPECT_EQ(outcome("read_audio_file", {{"id", "a.wav"}}), "\"YWJj\"");
  EXPECT_EQ(outcome("recordings_folder"), Json(folder().string()).dump());

  const auto a = (folder() / "a.wav").string();
  // The limit is inclusive: the three bytes fit an inline_bytes of 3. The null answer tells the
  // page that the recording goes as it is.
  EXPECT_EQ(outcome("prepare_recording", {{"id", "a.wav"}, {"inline_bytes", 3}}), "null");
  // Without a compressed copy beside it, a recording that fits goes as it is however it is asked.
  for (const char* use : {"beyond_inline", "always"}) {
    EXPECT_EQ(outcome("prepare_recording", {{"id", "a.wav"}, {"inline_bytes", 3}, {"compressed_copy", use}}), "null")
        << use;
  }
  EXPECT_EQ(outcome("prepare_recording", {{"id", "a.wav"}, {"inline_bytes", 3}, {"compressed_copy", nullptr}}), "null");
  // From offset 1 the file has two bytes left, so a length of 8 is cut to "bc", which is YmM= in
  // Base64. The length may be written 8.0, since its value is whole.
  EXPECT_EQ(outcome("read_audio_piece", {{"id", "a.wav"}, {"offset", 1}, {"length", 8.0}}), "\"YmM=\"");
  // Discarding is limited to prepared files: an ordinary recording's id is refused and the file
  // stays, as the last check shows.
  EXPECT_EQ(outcome("discard_prepared_recording", {{"id", "a.wav"}}), "error: Not a prepared recording: 'a.wav'");
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(Commands, EncodesSavedNotesAndTheirFailuresAsObjects) {
  fs::create_directories(folder());
  std::ofstream(folder() / "a.wav") << "abc";
  std::ofstream(folder() / "b.wav") << "abc";
  const std::string a = (folder() / "a.wav").string();
  const std::string b = (folder() / "b.wav").string();
  // The notes travel as a string holding JSON, and the listing returns that string unchanged,
  // spaces included.
  EXPECT_EQ(outcome("save_notes", {{"id", "a.wav"}, {"notes", "{\"title\": \"Sync\"}"}}), "null");
  // The byte FF occurs in no UTF-8 text. The listing must report it on this entry alone and still
  // answer the notes of the other.
  std::ofstream(folder() / "b.notes.json") << "\xff";

  auto listed = Json::parse(outcome("list_notes"));
  ASSERT_EQ(listed.size(), 2u);
  if (listed[0]["path"] != a) std::swap(listed[0], listed[1]);
  EXPECT_EQ(listed[0], (Json{{"path", a}, {"id", "a.wav"}, {"notes", "{\"title\": \"Sync\"}"}}));
  EXPECT_EQ(listed[1], (Json{{"path", b}, {"id", "b.wav"}, {"error", "The notes file is not UTF-8 text"}}));

  EXPECT_EQ(outcome("trash_recording", {{"id", "b.wav"}}), "null");
  // The notes go first, then the recording, and notes that could not be read are trashed all the
  // same.
  EXPECT_EQ(trash_.trashed, (std::vector<fs::path>{folder() / "b.notes.json", b}));

  const std::string exported =
      outcome("export_notes", {{"folder", dir_.path().string()}, {"name", "Sync"}, {"text", "# Sync\n"}});
  EXPECT_EQ(exported, Json((dir_.path() / "Sync.md").string()).dump());
}

// The answer is the new entry as list_recordings lists it, so the page can show it at once.
TEST_F(Commands, ImportRecordingAnswersTheNewEntryAsTheListingDoes) {
  const fs::path source = dir_.path() / "call.m4a";
  std::ofstream(source) << "any bytes: the decoder here reads every file as one second of audio";
  // No line of the test creates the recordings folder: the import does.
  const auto imported = Json::parse(outcome("import_recording", {{"path", source.string()}}));
  const auto listed = Json::parse(outcome("list_recordings"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(imported, listed[0]);
  // A 44-byte WAV header and one second of 16-bit mono sound at 16000 samples: 16000 times 2 is
  // 32000 bytes.
  EXPECT_EQ(listed[0]["size_bytes"], 44 + 32000);
  EXPECT_TRUE(std::string(listed[0]["name"]).starts_with("corvana_"));
  EXPECT_TRUE(fs::exists(source));
}

// Two Latin-1 names read alike once their bytes are replaced. Each entry carries its own id, and
// by it each is summarized (read), given notes and deleted, never the other one; a name that is
// UTF-8 has itself as its id.
TEST_F(Commands, ReadsSavesAndDeletesNamesThatAreNotUtf8ByTheirIds) {
  fs::create_directories(folder());
  // In Latin-1 E9 and E8 are two accented letters; before a full stop neither byte is valid UTF-8.
  std::ofstream(folder() / "caf\xE9.wav") << "first";
  std::ofstream(folder() / "caf\xE8.wav") << "second";
  std::ofstream(folder() / "plain.wav") << "abc";
  const auto listed = Json::parse(outcome("list_recordings"));
  ASSERT_EQ(listed.size(), 3u);
  std::set<std::string> contents;
  std::set<std::string> ids;
  for (const auto& entry : listed) {
    if (entry["name"] == "plain.wav") {
      EXPECT_EQ(entry["id"], "plain.wav");
      continue;
    }
    const std::string path = entry["path"];
    // EF BF BD is U+FFFD, the replacement character, put where the odd byte stood. Both names show
    // this same path, which belongs to no file, so reading by the path alone fails.
    EXPECT_EQ(path, (folder() / "caf\xEF\xBF\xBD.wav").string());
    EXPECT_EQ(outcome("read_audio_file", {{"path", path}}),
              "error: Failed to open file " + path + ": No such file or directory");
    const std::string id = entry["id"];
    ids.insert(id);
    // With both sent, the id decides: the path alone has just failed.
    contents.insert(outcome("read_audio_file", {{"path", path}, {"id", id}}));
  }
  // The id of such a name is "bytes/" and the name's bytes in hexadecimal: 63 61 66 is caf, e8 or
  // e9 the odd byte, and 2e 77 61 76 is .wav.
  EXPECT_EQ(ids, (std::set<std::string>{"bytes/636166e82e776176", "bytes/636166e92e776176"}));
  EXPECT_EQ(contents, (std::set<std::string>{"\"Zmlyc3Q=\"", "\"c2Vjb25k\""}));

  EXPECT_EQ(outcome("save_notes", {{"id", "bytes/636166e92e776176"}, {"notes", "{}"}}), "null");
  EXPECT_TRUE(fs::exists(folder() / "caf\xE9.notes.json"));
  EXPECT_EQ(outcome("trash_recording", {{"id", "bytes/636166e92e776176"}}), "null");
  EXPECT_EQ(trash_.trashed, (std::vector<fs::path>{folder() / "caf\xE9.notes.json", folder() / "caf\xE9.wav"}));

  EXPECT_EQ(outcome("read_audio_file", {{"id", 5}}),
            "error: invalid args `id` for command `read_audio_file`: expected a string or null, found number");
  // A file gone since the listing: the failure names the id the page sent.
  EXPECT_EQ(outcome("read_audio_file", {{"id", "bytes/676f6e65e92e776176"}}),
            "error: Failed to open file 'bytes/676f6e65e92e776176': No such file or directory");
}

TEST_F(Commands, AnswersDeviceNamesThatAreNotUtf8AsText) {
  // The table shares this audio object, so devices set after it was built are seen. Each stray
  // byte becomes one U+FFFD, and the default device is still found by its id.
  audio_->devices = {{.id = "mic", .name = "Caf\xE9 Mic"}, {.id = "other", .name = "Line \xFF"}};
  EXPECT_EQ(outcome("get_input_devices"), "[\"\u2B24 Caf\uFFFD Mic (Default)\",\"Line \uFFFD\"]");
}

TEST_F(Commands, RefusesAPathThatANulWouldCut) {
  fs::create_directories(folder());
  std::ofstream(folder() / "a.wav") << "abc";
  // A C string ends at the first NUL, so a system call given this path would open a.wav, which
  // exists. The whole path must be refused instead.
  const std::string path = (folder() / "a.wav").string() + std::string(1, '\0') + ".txt";
  const auto args = Json::parse(R"j({"path": ")j" + (folder() / "a.wav").string() + R"j(\u0000.txt"})j");
  // Makes sure the JSON escape arrived as a real NUL, or the check below would prove nothing.
  ASSERT_EQ(args["path"].get<std::string>(), path);
  EXPECT_EQ(outcome("read_audio_file", args), "error: Failed to open file " + path + ": Invalid argument");
}

TEST_F(Commands, RejectsMissingOrMistypedArgumentsBeforeTheBodyRuns) {
  struct Case {
    const char* command;
    Json args;
    const char* key;
  };
  // Many cases leave a key out or give it the wrong type. Others send a value out of range: days
  // 0, a negative or fractional byte count, 1e300, which no 64-bit integer holds, or a
  // compressed_copy word that is not known. Several send a path where an id is required, which
  // does not replace it, and one sends an array in place of the arguments object.
  const Case cases[] = {
      {"read_audio_file", Json::object(), "path"},
      {"read_audio_file", {{"path", 1}}, "path"},
      {"read_audio_file", {{"path", nullptr}}, "path"},
      {"read_audio_file", Json::array({"/tmp/x.wav"}), "path"},
      {"start_recording", {{"deviceName", 5}}, "deviceName"},
      {"start_recording", {{"deviceName", Json::array()}}, "deviceName"},
      {"start_recording", {{"include_system_audio", "yes"}}, "include_system_audio"},
      {"start_recording", {{"include_system_audio", 1}}, "include_system_audio"},
      {"save_notes", {{"notes", "{}"}}, "id"},
      {"import_recording", Json::object(), "path"},
      {"import_recording", {{"path", 7}}, "path"},
      {"save_notes", {{"path", "/tmp/a.wav"}, {"notes", "{}"}}, "id"},
      {"save_notes", {{"id", "a.wav"}}, "notes"},
      {"save_notes", {{"id", "a.wav"}, {"notes", Json::object()}}, "notes"},
      {"trash_recording", Json::object(), "id"},
      {"trash_recording", {{"path", "/tmp/a.wav"}}, "id"},
      {"trash_old_recordings", Json::object(), "days"},
      {"trash_old_recordings", {{"days", 0}}, "days"},
      {"trash_old_recordings", {{"days", 30}, {"notes", "yes"}}, "notes"},
      {"trash_old_recordings", {{"days", 30}, {"keep", "/tmp/a.wav"}}, "keep"},
      {"trash_old_recordings", {{"days", 30}, {"keep", Json::array({1})}}, "keep"},
      {"export_notes", {{"folder", "/tmp"}, {"name", "a"}}, "text"},
      {"export_notes", {{"folder", "/tmp"}, {"text", "a"}}, "name"},
      {"export_notes", {{"name", "a"}, {"text", "a"}}, "folder"},
      {"prepare_recording", {{"path", "/tmp/x.wav"}, {"inline_bytes", 1}}, "id"},
      {"prepare_recording", {{"id", "x.wav"}}, "inline_bytes"},
      {"prepare_recording", {{"id", "x.wav"}, {"inline_bytes", -1}}, "inline_bytes"},
      {"prepare_recording", {{"id", "x.wav"}, {"inline_bytes", 1.5}}, "inline_bytes"},
      {"prepare_recording", {{"id", "x.wav"}, {"inline_bytes", "100"}}, "inline_bytes"},
      {"prepare_recording",
       {{"id", "x.wav"}, {"inline_bytes", 1}, {"compressed_copy", "sometimes"}},
       "compressed_copy"},
      {"prepare_recording", {{"id", "x.wav"}, {"inline_bytes", 1}, {"compressed_copy", true}}, "compressed_copy"},
      {"read_audio_piece", {{"id", "x.wav"}, {"offset", 0}}, "length"},
      {"read_audio_piece", {{"id", "x.wav"}, {"offset", 1e300}, {"length", 1}}, "offset"},
      {"read_audio_piece", {{"path", "/tmp/x.wav"}, {"offset", 0}, {"length", 1}}, "id"},
      {"discard_prepared_recording", Json::object(), "id"},
      {"discard_prepared_recording", {{"path", "/tmp/corvana-recording-a.flac"}}, "id"},
  };
  for (const auto& c : cases) {
    const auto reply = call(c.command, c.args);
    ASSERT_TRUE(reply.has_value()) << c.command;
    ASSERT_FALSE(reply->has_value()) << c.command << " " << c.args.dump();
    EXPECT_EQ(reply->error().code, shell::FailureCode::InvalidArgs) << reply->error().message;
    EXPECT_NE(reply->error().message.find(c.key), std::string::npos) << reply->error().message;
    EXPECT_NE(reply->error().message.find(c.command), std::string::npos) << reply->error().message;
  }
  // start_recording creates the folder, so its absence shows that the rejected calls never reached
  // the body.
  EXPECT_FALSE(fs::exists(folder())) << "start_recording ran although its argument was rejected";
  EXPECT_EQ(outcome("get_recording_path"), "null");
}

TEST_F(Commands, ArgumentErrorsKeepTheirTexts) {
  EXPECT_EQ(outcome("read_audio_file"), "error: command read_audio_file missing required key path");
  EXPECT_EQ(outcome("read_audio_file", {{"path", 1}}),
            "error: invalid args `path` for command `read_audio_file`: expected a string, found number");
  EXPECT_EQ(outcome("start_recording", {{"deviceName", true}}),
            "error: invalid args `deviceName` for command `start_recording`: expected a string or null, found boolean");
}

TEST_F(Commands, IgnoresMembersNoCommandNames) {
  EXPECT_EQ(outcome("is_recording", {{"path", 1}, {"extra", true}}), "false");
}

TEST_F(Commands, PassesFailureTextsThroughUnchanged) {
  // Asked twice: a refused stop leaves the state as it was, so the next one fails alike.
  EXPECT_EQ(outcome("stop_recording"), "error: Not currently recording");
  EXPECT_EQ(outcome("stop_recording"), "error: Not currently recording");
  // The quotes in the name come back bare, since a failure text is not encoded as JSON.
  const std::string missing = (folder() / "missing \"x\".wav").string();
  EXPECT_EQ(outcome("read_audio_file", {{"path", missing}}),
            "error: Failed to open file " + missing + ": No such file or directory");
}

TEST_F(Commands, APoisonedStateLockFailsEveryStateCommandOnly) {
  poison_state_lock();
  for (const char* command :
       {"start_recording", "stop_recording", "is_recording", "get_recording_path", "list_recordings", "list_notes"}) {
    EXPECT_EQ(outcome(command), "error: poisoned lock: another task failed inside") << command;
  }
  EXPECT_FALSE(fs::exists(folder()));
  // Listing devices and reading a file by its path do not need the state lock, so they still
  // answer.
  EXPECT_EQ(outcome("get_input_devices"), R"j(["⬤ Say \"hi\" Mic (Default)","Other"])j");
  const std::string missing = (folder() / "nonexistent.wav").string();
  EXPECT_EQ(outcome("read_audio_file", {{"path", missing}}),
            "error: Failed to open file " + missing + ": No such file or directory");
}

// Holds the first file it is asked to trash until released, as a trash on a slow disk does, and
// notes every file into a list that outlives it.
class SlowTrash final : public library::FileTrash {
 public:
  // Shared by the test and the trash, so it is still there when the trash has gone. entered tells
  // the test that a call is inside, release lets that call go on, and mutex guards the list,
  // written by the worker's thread and read by the test's.
  struct Shared {
    std::promise<void> entered;
    std::promise<void> release;
    std::mutex mutex;
    std::vector<fs::path> trashed;
  };
  explicit SlowTrash(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::expected<void, std::string> trash(const fs::path& path) override {
    // A promise takes its value once and gives out its future once, and the command trashes two
    // files, so the second call must skip this.
    if (!held_first_) {
      held_first_ = true;
      shared_->entered.set_value();
      shared_->release.get_future().wait();
    }
    std::lock_guard lock(shared_->mutex);
    shared_->trashed.push_back(path);
    return {};
  }

 private:
  std::shared_ptr<Shared> shared_;
  bool held_first_ = false;
};

// Quitting never waits for a library call (see CommandWorker): one still running when the program
// has ended must still find the state, audio and trash it was given.
TEST(CommandsAtQuit, ALibraryCallStillRunningKeepsWhatItUsesUntilItEnds) {
  TempDir dir;
  const fs::path folder = dir.path() / "Documents" / "Corvana";
  fs::create_directories(folder);
  std::ofstream(folder / "a.wav") << "abc";
  std::ofstream(folder / "a.notes.json") << "{}";
  auto slow = std::make_shared<SlowTrash::Shared>();
  std::weak_ptr<const shell::CommandTable> table_in_use;
  std::weak_ptr<SlowTrash> trash_in_use;
  {
    auto trash = std::make_shared<SlowTrash>(slow);
    trash_in_use = trash;
    // The state, the audio and the trash keep no owner in the test: from here they live through
    // the table's services alone.
    auto table = std::make_shared<const shell::CommandTable>(program_commands(std::make_shared<const CommandServices>(
        CommandServices{std::make_shared<recorder::SharedState>(recorder::make_app_state(folder)),
                        std::make_shared<corvana::testing::FakeAudioBackend>(), std::move(trash),
                        std::make_shared<RampDecoder>()})));
    table_in_use = table;
    shell::CommandWorker worker(std::move(table), [](std::function<void()>) {});
    worker.submit("trash_recording", {{"id", "a.wav"}}, [](shell::Reply) {});
    // Waits until the call is inside the trash, so the worker is destroyed at the end of the block
    // with the call in progress.
    slow->entered.get_future().wait();
  }
  // Comes after the worker is gone: a destructor that waited for the call would hang at the end of
  // the block, since nothing else releases it.
  slow->release.set_value();
  // Up to 3000 waits of 10 ms, 30 seconds in all, for the call's thread to let go of the table.
  for (int i = 0; i < 3000 && !table_in_use.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(table_in_use.expired()) << "the library call never ended";
  EXPECT_TRUE(trash_in_use.expired()) << "the trash outlived the last call that used it";
  std::lock_guard lock(slow->mutex);
  EXPECT_EQ(slow->trashed, (std::vector<fs::path>{folder / "a.notes.json", folder / "a.wav"}));
}

}  // namespace
}  // namespace corvana
