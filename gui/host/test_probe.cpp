/*
 * Runs JavaScript received over a Unix socket in the page and writes one JSON line back for each
 * request. Each accepted connection gets its own heap-allocated Conversation, which travels as
 * user data through a cycle of main loop callbacks. read_next waits for a line, on_line starts the
 * script, on_result builds the reply, and answer writes it and calls read_next again. The next
 * line is thus read only after the previous reply, so a connection has one script in flight at a
 * time and its answers keep the order of its requests.
 */
#include "gui/host/test_probe.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>

#include <cstdlib>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "core/base/json.h"
#include "core/base/log.h"

namespace orvane::gui {

namespace {

struct Conversation {
  GSocketConnection* connection;
  GDataInputStream* input;
  WebKitWebView* view;
};

void read_next(Conversation* c);

// Ends the cycle and frees `c`, so no read or script may be pending on it.
void finish(Conversation* c) {
  g_object_unref(c->input);
  g_io_stream_close(G_IO_STREAM(c->connection), nullptr, nullptr);
  g_object_unref(c->connection);
  delete c;
}

void answer(Conversation* c, const Json& reply) {
  std::string line = dump_json(reply) + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  read_next(c);
}

void on_result(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Conversation*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  Json reply = Json::object();
  if (value == nullptr) {
    reply["ok"] = false;
    reply["error"] = error ? error->message : "unknown error";
    if (error) g_error_free(error);
  } else {
    reply["ok"] = true;
    // A script without a return value answers null: "return 1 + 1" gives {"ok":true,"value":2}, an
    // empty line gives {"ok":true,"value":null}.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    reply["value"] = json ? Json::parse(json, nullptr, false) : Json(nullptr);
    g_free(json);
    g_object_unref(value);
  }
  answer(c, reply);
}

void on_line(GObject*, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Conversation*>(data);
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(c->input, result, &length, nullptr);
  // Null means end of stream, a read error or text that is not UTF-8; each ends the conversation.
  if (line == nullptr) {
    finish(c);
    return;
  }
  webkit_web_view_call_async_javascript_function(c->view, line, static_cast<gssize>(length), nullptr, nullptr,
                                                  nullptr, nullptr, &on_result, c);
  g_free(line);
}

void read_next(Conversation* c) {
  g_data_input_stream_read_line_async(c->input, G_PRIORITY_DEFAULT, nullptr, &on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer view) {
  // The extra reference keeps the connection open after this handler returns; finish drops it.
  auto* c = new Conversation{G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr,
                             static_cast<WebKitWebView*>(view)};
  c->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  read_next(c);
  return TRUE;
}

}  // namespace

TestProbe::TestProbe(std::string path, WebKitWebView* view) : path_(std::move(path)), view_(view) {
  ::unlink(path_.c_str());
  service_ = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
  // Binding creates the socket file with the umask applied, so 0077 leaves group and others no
  // access. The mask is process-wide and is put back right after.
  mode_t old = ::umask(0077);
  GError* error = nullptr;
  gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                              G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
  ::umask(old);
  g_object_unref(address);
  // A failed bind is only logged, and the window runs on without a listening probe.
  if (!ok) {
    log::line(std::string("[gui] test probe unavailable: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
    return;
  }
  g_signal_connect(service_, "incoming", G_CALLBACK(&on_incoming), view_);
  g_socket_service_start(service_);
}

TestProbe::~TestProbe() {
  if (service_ != nullptr) {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  ::unlink(path_.c_str());
}

std::unique_ptr<TestProbe> start_test_probe(WebKitWebView* view) {
  const char* path = std::getenv("ORVANE_TEST_PROBE");
  if (path == nullptr || *path == '\0') return nullptr;
  return std::make_unique<TestProbe>(path, view);
}

}  // namespace orvane::gui
