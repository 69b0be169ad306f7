#pragma once

#include <libsoup/soup.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/regular_file.h"
#include "platform/linux/glib_ptr.h"

namespace corvana::platform {

// Serves the recordings the page plays over HTTP on the loopback interface, because WebKitGTK's
// media player loads only http(s), file, data and blob URLs: an <audio> of the page's own scheme
// never starts. Every URL carries a random token that only the page is told, so no other local
// program or web page can read the recordings through it; each answer is the byte range asked for,
// mapped from the file rather than read, so no recording is ever copied into memory whole.
// Opens a recording the page plays by its file name; called on a worker thread.
using RecordingOpener = std::function<std::expected<base::OpenedFile, std::string>(std::string_view name)>;

class RecordingServer {
 public:
  static std::expected<std::unique_ptr<RecordingServer>, std::string> start(RecordingOpener recordings);

  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;
  ~RecordingServer();

  // "http://127.0.0.1:<port>/<token>/recording/"; a recording's name, percent-encoded, follows.
  const std::string& base_url() const { return base_url_; }

 private:
  RecordingServer(GRefPtr<SoupServer> server, RecordingOpener recordings, std::string token);
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

  GRefPtr<SoupServer> server_;
  RecordingOpener recordings_;
  std::string token_;
  std::string base_url_;
};

}  // namespace corvana::platform
