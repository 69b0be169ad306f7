#include "platform/linux/window/recording_server.h"

#include <sys/random.h>

#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/try.h"
#include "log/logging.h"
#include "shell/media_route.h"
#include "shell/page/file_server.h"

namespace corvana::platform {
namespace {

std::expected<std::string, std::string> random_token() {
  std::array<unsigned char, 16> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return std::unexpected(std::string("No random bytes for the recordings' address"));
  }
  std::string token;
  // Two digits per byte keep leading zeros, so byte 10 becomes "0a" and the token is 32 characters
  // long.
  for (const unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

// One request while its recording is opened on a worker thread; the message stays paused meanwhile.
struct Opening {
  RecordingOpener open;
  std::string name;
  // Its own reference keeps the message alive until the worker is done, even if the client leaves
  // first.
  GRefPtr<SoupServerMessage> message;
  // Set by the "disconnected" handler and read in opened; the worker does not touch it.
  bool gone = false;
  gulong disconnected = 0;
  std::optional<std::expected<base::OpenedFile, std::string>> opened;
};

void answer(SoupServerMessage* message, base::OpenedFile file) {
  SoupMessageHeaders* request = soup_server_message_get_request_headers(message);
  const char* range = soup_message_headers_get_one(request, "Range");
  const auto part = shell::byte_range_for(range != nullptr ? range : "", file.size);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_content_type(headers, std::string(shell::kRecordingContentType).c_str(), nullptr);
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!part.content_range.empty()) soup_message_headers_append(headers, "Content-Range", part.content_range.c_str());
  soup_server_message_set_status(message, static_cast<guint>(part.status), nullptr);
  // An empty part needs no mapping: status and headers are already set and the body stays empty.
  if (part.length == 0) return;
  GUniqueOutPtr<GError> error;
  GMappedFile* mapped = g_mapped_file_new_from_fd(file.file.get(), FALSE, error.out());
  if (mapped == nullptr) {
    // Replaces the status set above, as no bytes can follow it.
    soup_server_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
    return;
  }
  // The bytes hold their own reference to the mapping, so dropping ours in the next line does not
  // unmap the file.
  GUniquePtr<GBytes> whole(g_mapped_file_get_bytes(mapped));
  g_mapped_file_unref(mapped);
  // A view into the mapping, not a copy: offset 100 and length 50 give bytes 100 to 149. It keeps
  // the whole mapping alive until the message body lets go of it.
  GUniquePtr<GBytes> piece(g_bytes_new_from_bytes(whole.get(), part.offset, part.length));
  soup_message_body_append_bytes(soup_server_message_get_response_body(message), piece.get());
}

void open_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* opening = static_cast<Opening*>(data);
  opening->opened = opening->open(opening->name);
  g_task_return_boolean(task, TRUE);
}

void opened(GObject*, GAsyncResult* result, gpointer) {
  auto* opening = static_cast<Opening*>(g_task_get_task_data(G_TASK(result)));
  // The handler's data is this Opening, which is deleted with the task, so it must be disconnected
  // before the task goes away.
  g_signal_handler_disconnect(opening->message.get(), opening->disconnected);
  // The client has left, so there is nobody to answer and the message is not resumed.
  if (opening->gone) return;
  auto& file = *opening->opened;
  if (file) {
    answer(opening->message.get(), std::move(*file));
  } else {
    log::shell().debug("Recording not served: {}", file.error());
    soup_server_message_set_status(opening->message.get(), SOUP_STATUS_NOT_FOUND, nullptr);
  }
  soup_server_message_unpause(opening->message.get());
}

}  // namespace

std::expected<std::unique_ptr<RecordingServer>, std::string> RecordingServer::start(RecordingOpener recordings) {
  CORVANA_TRY(auto token, random_token());
  auto server = GRefPtr<SoupServer>::adopt(soup_server_new("server-header", nullptr, nullptr));
  GUniqueOutPtr<GError> error;
  if (!soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, error.out())) {
    return std::unexpected("Cannot serve the recordings: " + std::string(error->message));
  }
  std::unique_ptr<RecordingServer> made(
      new RecordingServer(std::move(server), std::move(recordings), std::move(token)));
  return made;
}

RecordingServer::RecordingServer(GRefPtr<SoupServer> server, RecordingOpener recordings, std::string token)
    : server_(std::move(server)), recordings_(std::move(recordings)), token_(std::move(token)) {
  // The server must be listening by now, otherwise the list is empty and the port in the URL would
  // be 0. The list and its URIs belong to the caller.
  GSList* uris = soup_server_get_uris(server_.get());
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  base_url_ = fmt::format("http://127.0.0.1:{}/{}{}", port, token_, shell::kRecordingRoute);
  // A null path registers the handler for all paths. It gets a bare pointer to this object, which
  // the destructor takes back.
  soup_server_add_handler(server_.get(), nullptr, handle, this, nullptr);
}

RecordingServer::~RecordingServer() {
  // The handler goes first, so no request can reach this object while the server shuts down.
  soup_server_remove_handler(server_.get(), nullptr);
  soup_server_disconnect(server_.get());
}

void RecordingServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
  auto* me = static_cast<RecordingServer*>(self);
  const std::string_view method = soup_server_message_get_method(message);
  const std::string prefix = "/" + me->token_;
  const std::string_view request_path = path != nullptr ? path : "";
  const auto name =
      request_path.starts_with(prefix) ? shell::recording_route_name(request_path.substr(prefix.size())) : std::nullopt;
  // Without the token nothing here exists, so a guess learns nothing from the answer.
  if (!name) return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
  if (method != "GET" && method != "HEAD") {
    return soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
  }
  // The opener is copied and the name decoded into its own string, because the worker runs on
  // after this call, when path may be gone.
  auto* opening = new Opening{
      me->recordings_, shell::percent_decode(*name), GRefPtr<SoupServerMessage>(message), false, 0, std::nullopt};
  opening->disconnected = g_signal_connect(
      message, "disconnected",
      G_CALLBACK(+[](SoupServerMessage*, gpointer data) { static_cast<Opening*>(data)->gone = true; }), opening);
  // Without the pause libsoup would send the response as soon as this handler returns, before the
  // file is open.
  soup_server_message_pause(message);
  auto task = GRefPtr<GTask>::adopt(g_task_new(nullptr, nullptr, opened, nullptr));
  g_task_set_task_data(task.get(), opening, [](gpointer data) { delete static_cast<Opening*>(data); });
  g_task_run_in_thread(task.get(), open_on_worker);
}

}  // namespace corvana::platform
