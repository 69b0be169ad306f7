/*
 * Answers WebKit's requests for a custom URI scheme out of a FileServer, inside the process.
 * register_page_scheme gives WebKit the server's address as user data, and answer() gets it back
 * with each request, finishing that request with either a not-found error or a response holding
 * the body and its content type.
 */
#include "platform/linux/scheme_handler.h"

#include <string>

#include "platform/linux/glib_ptr.h"

namespace corvana::platform {
namespace {

void answer(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& server = *static_cast<const shell::FileServer*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = server.serve(path != nullptr ? path : "");
  if (!file) {
    GUniquePtr<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, file.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The body moves to the heap so that WebKit can read it after this function returns without a
  // copy. The GBytes points into this string and deletes it with its last reference.
  auto* body = new std::string(std::move(file->body));
  GUniquePtr<GBytes> bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                      [](gpointer data) { delete static_cast<std::string*>(data); }, body));
  auto stream = GRefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GRefPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
  // Without the header fetch() sees no content type, though the resource itself has one.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  // The response takes over the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, const char* scheme, const shell::FileServer& server) {
  // The cast only fits the gpointer parameter; answer() uses the server as const again.
  webkit_web_context_register_uri_scheme(context, scheme, answer, const_cast<shell::FileServer*>(&server), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace corvana::platform
