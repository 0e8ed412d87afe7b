/*
 * Reads the page's bridge requests and answers them. The JSON answers are built as text and pass
 * through finish_json, which adds fixed headers, to finish_with, which hands the bytes to WebKit
 * as a memory stream. Most of the care here is about who frees what, since GLib objects are
 * counted by hand.
 */
#include "gui/host/bridge_request.h"

#include "core/base/json.h"

namespace orvane::gui {

namespace {

void finish_json(WebKitURISchemeRequest* request, std::string body) {
  // no-store keeps an old answer from being served for a later call, and nosniff holds the engine
  // to the declared type.
  finish_with(request, std::move(body),
              {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
}

}  // namespace

void finish_with(WebKitURISchemeRequest* request, std::string body, const ResponseHeaders& headers) {
  // The bytes stay where they are until WebKit has read them.
  auto* owned = new std::string(std::move(body));
  // The string now belongs to the GBytes, whose free function deletes it when the last reference
  // goes.
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference, so the bytes outlive this one.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(list, name, value.c_str());
    if (std::string_view(name) == "Content-Type") webkit_uri_scheme_response_set_content_type(response, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, list);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::optional<std::string> read_request_body(WebKitURISchemeRequest* request, std::size_t limit) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (in == nullptr) return std::nullopt;
  std::string body;
  char chunk[16384];
  bool ok = true;
  for (;;) {
    gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
    // The sign is tested first, because a negative count cast to size_t would be huge. With a
    // limit of 20000, a body of exactly 20000 bytes passes and one more byte refuses it all.
    if (n < 0 || body.size() + static_cast<std::size_t>(n) > limit) {
      ok = false;
      break;
    }
    if (n == 0) break;
    body.append(chunk, static_cast<std::size_t>(n));
  }
  // The stream was handed over to us, so it is released on success and failure alike.
  g_object_unref(in);
  if (!ok) return std::nullopt;
  return body;
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  // A std::string must not be built from a null pointer, so an absent header becomes "".
  return value != nullptr ? value : "";
}

void finish_ok(WebKitURISchemeRequest* request, std::string_view json_value) {
  std::string body;
  // The wrapper adds seven characters, so the appends need no second allocation.
  body.reserve(json_value.size() + 8);
  body.append("{\"ok\":").append(json_value).append("}");
  finish_json(request, std::move(body));
}

void finish_error(WebKitURISchemeRequest* request, std::string_view text) {
  Json body = Json::object();
  // Goes through Json so that quotes and control characters in the text are escaped.
  body["error"] = std::string(text);
  finish_json(request, dump_json(body));
}

}  // namespace orvane::gui
