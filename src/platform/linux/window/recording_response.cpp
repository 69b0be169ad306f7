/*
 * Answers WebKit's scheme requests for recordings in two steps, so that a slow open does not hold
 * up the main loop. answer_recording puts the opener and the name into an Opening that a GTask
 * owns, and open_on_worker stores the outcome there. Back in the main context, opened hands the
 * file to respond or the error text to fail, and either one finishes the request.
 */
#include "platform/linux/window/recording_response.h"

#include <expected>
#include <optional>

#include "log/logging.h"
#include "platform/linux/window/file_range_stream.h"
#include "shell/media_route.h"

namespace corvana::platform {
namespace {

struct Opening {
  RecordingOpener open;
  std::string name;
  // Empty until the worker has run; after that it holds either the open file or the reason there
  // is none.
  std::optional<std::expected<base::OpenedFile, std::string>> opened;
};

void fail(WebKitURISchemeRequest* request, const std::string& why) {
  GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void respond(WebKitURISchemeRequest* request, base::OpenedFile file) {
  const char* range = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Range");
  // A missing header is passed on as an empty string. If the result has offset 100 and length 50,
  // the stream starts at byte 100 and Content-Length says 50, not the file's size.
  const auto answer = shell::byte_range_for(range != nullptr ? range : "", file.size);
  auto stream = file_range_stream(std::move(file.file), answer.offset, answer.length);
  auto response = GRefPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.length)));
  const std::string content_type(shell::kRecordingContentType);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  if (answer.status != 200) webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Accept-Ranges", "bytes");
  soup_message_headers_append(headers, "Content-Length", std::to_string(answer.length).c_str());
  if (!answer.content_range.empty()) soup_message_headers_append(headers, "Content-Range", answer.content_range.c_str());
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void open_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* opening = static_cast<Opening*>(data);
  opening->opened = opening->open(opening->name);
  g_task_return_boolean(task, TRUE);
}

void opened(GObject*, GAsyncResult* result, gpointer user_data) {
  // Adopts the reference answer_recording took for the callback, so the request is released on
  // both ways out.
  auto request = GRefPtr<WebKitURISchemeRequest>::adopt(static_cast<WebKitURISchemeRequest*>(user_data));
  auto* opening = static_cast<Opening*>(g_task_get_task_data(G_TASK(result)));
  auto& file = *opening->opened;
  if (!file) {
    log::shell().debug("Recording not served: {}", file.error());
    return fail(request.get(), file.error());
  }
  respond(request.get(), std::move(*file));
}

}  // namespace

void answer_recording(WebKitURISchemeRequest* request, const RecordingOpener& recordings, std::string name) {
  // An empty std::function would throw when called, so the request ends here, before a task
  // exists.
  if (!recordings) return fail(request, "No recordings are played here");
  auto* opening = new Opening{recordings, std::move(name), std::nullopt};
  auto task = GRefPtr<GTask>::adopt(g_task_new(nullptr, nullptr, opened, g_object_ref(request)));
  g_task_set_task_data(task.get(), opening, [](gpointer data) { delete static_cast<Opening*>(data); });
  g_task_run_in_thread(task.get(), open_on_worker);
}

}  // namespace corvana::platform
