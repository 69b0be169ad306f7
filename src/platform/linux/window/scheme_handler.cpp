#include "platform/linux/window/scheme_handler.h"

#include <memory>
#include <string>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/shared_bytes.h"
#include "shell/ipc/ipc_envelope.h"

namespace corvana::platform {
namespace {

struct Served {
  const shell::FileServer& files;
  AnswerSource answers;
  std::string content_policy;
};

// `size` bytes of `text` from `offset`, which stays alive until WebKit has read them. An empty
// `allow_origin` marks a page file, which needs no CORS header and may be cached.
void respond(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> text, std::size_t offset,
             std::size_t size, const char* content_type, int status, const std::string& allow_origin,
             const std::string& content_policy = {}) {
  const auto bytes = shared_text_bytes(std::move(text), offset, size);
  auto stream = GRefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRefPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type);
  if (status != 200) webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  // Without the header fetch() sees no content type, though the resource itself has one.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  if (!allow_origin.empty()) {
    // A page served by a development server reads the answers across origins.
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
  }
  if (!content_policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", content_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_whole(WebKitURISchemeRequest* request, std::string text, const char* content_type, int status,
                   const std::string& allow_origin, const std::string& content_policy = {}) {
  auto owner = std::make_shared<const std::string>(std::move(text));
  const auto size = owner->size();
  respond(request, std::move(owner), 0, size, content_type, status, allow_origin, content_policy);
}

// A piece goes out as the very bytes the bridge holds, in one response of known length: no copy on
// this side, and WebKit makes it a Blob for the page without any JavaScript string. A refusal
// carries the native text, which the page rejects with.
void answer_piece(WebKitURISchemeRequest* request, const AnswerSource& answers, shell::AnswerPiece wanted) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* view_uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  const char* origin = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Origin");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string key = shell::answer_key_of(uri != nullptr ? uri : "");
  auto found = answers.pieces.take(wanted, {view_uri != nullptr ? view_uri : "", origin != nullptr ? origin : "", key});
  if (!found) return respond_whole(request, found.error(), "text/plain; charset=utf-8", 404, answers.page_origin);
  respond(request, std::move(found->answer), found->piece.offset, found->piece.size, "application/json", 200,
          answers.page_origin);
}

void answer(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& served = *static_cast<const Served*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::string_view request_path = path != nullptr ? path : "";
  if (const auto piece = shell::answer_piece_of(request_path)) return answer_piece(request, served.answers, *piece);
  auto file = served.files.serve(request_path);
  if (!file) {
    GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  respond_whole(request, std::move(file->body), file->content_type.c_str(), 200, {}, served.content_policy);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const char* scheme, const shell::FileServer& server,
                          AnswerSource answers, std::string content_policy) {
  webkit_web_context_register_uri_scheme(context, scheme, answer,
                                         new Served{server, std::move(answers), std::move(content_policy)},
                                         [](gpointer data) { delete static_cast<Served*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace corvana::platform
