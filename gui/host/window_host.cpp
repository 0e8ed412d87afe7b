#include "gui/host/window_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <openssl/rand.h>

#include "core/base/json.h"
#include "core/base/log.h"
#include "core/base/mutex.h"
#include "gui/host/bridge_request.h"
#include "gui/host/instance_id.h"
#include "gui/host/main_loop.h"
#include "gui/host/page_assets.h"
#include "gui/host/page_call.h"
#include "gui/host/page_script.h"
#include "gui/host/software_display.h"
#include "gui/host/test_probe.h"
#include "gui/live/page_event_queue.h"
#include "gui/version.h"

namespace orvane::gui {

namespace {

constexpr const char* kScheme = "orvane";
constexpr const char* kPageOrigin = "orvane://app/";
constexpr const char* kPageUrl = "orvane://app/index.html";
constexpr const char* kContentSecurityPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline';";
constexpr int kDefaultWidth = 1000, kDefaultHeight = 620;
constexpr int kMinWidth = 900, kMinHeight = 500;
constexpr guint kPageMemoryLimitMiB = 256;
constexpr double kPageMemoryPollSeconds = 30;
// How long the order journal may take to write its queue when the window
// closes; the process ends after that whatever is left.
constexpr std::chrono::milliseconds kCloseGrace{2000};
// How often a page whose process died is brought back before the window
// gives up on it.
constexpr int kMaxPageRestarts = 3;
// The largest call the page makes is a whole configuration.
constexpr std::size_t kMaxCallBytes = 4 << 20;

std::string random_nonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // Fall back to GLib's generator; the nonce only separates frames.
    for (auto& b : bytes) b = static_cast<unsigned char>(g_random_int_range(0, 256));
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

bool is_page_uri(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, kPageOrigin);
}

// Hands events to the page from any thread. They wait here, in order, until
// the page asks for them; the page asks again only once it has drawn the
// last batch, so a busy page is never flooded. What piles up meanwhile goes
// in one batch, change sets merged without losing an order version
// (PageEventQueue). The batch is JSON text that the page parses, never
// script to compile.
class PageEventSink final : public EventSink {
 public:
  ~PageEventSink() override { release(); }
  void emit(const std::string& event, const Json& payload) override {
    emit_text(event, dump_json(payload));
  }
  void emit_text(const std::string& event, std::string payload_json) override EXCLUDES(mu_);
  void emit_changes(StateChanges changes) override EXCLUDES(mu_);

  // Main thread: the page asks for the next batch. Answered at once when
  // events wait, else with the next emit.
  void pull(WebKitURISchemeRequest* request) EXCLUDES(mu_);
  // Main thread: answers a waiting request with nothing (the page goes away).
  void release();

 private:
  static gboolean pump(gpointer self);
  // After an event was queued.
  void schedule_locked() REQUIRES(mu_);
  void answer(const std::string& batch);

  Mutex mu_;
  PageEventQueue queue_ GUARDED_BY(mu_);
  bool scheduled_ GUARDED_BY(mu_) = false;  // a pump is queued on the main loop
  // Main thread only: the page's request waiting for events.
  WebKitURISchemeRequest* waiting_ = nullptr;
};

class Host {
 public:
  Host(const WindowOptions& options, ShellFactory make, void* user)
      : options_(options), make_(make), user_(user), sink_(), nonce_(random_nonce()) {}

  int run(int argc, char** argv) {
    // Looked up once: it decides both GL in this process and the page's
    // acceleration.
    gpu_ = has_gpu_render_node();
    if (!gpu_) gl_off_.emplace();
    // Unique on the session bus: a second start activates the running
    // window and ends. GApplication falls back to a plain instance when
    // there is no session bus.
    std::string id = instance_application_id();
    GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (app == nullptr) {
      std::fprintf(stderr, "orvane-gui: error while running the application: cannot create it\n");
      return 1;
    }
    app_ = app;
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                       static_cast<Host*>(self)->activate();
                     }),
                     this);
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
  }

  WebKitWebView* view() const { return view_; }

 private:
  void activate() {
    if (window_ != nullptr) {
      gtk_window_present(GTK_WINDOW(window_));
      return;
    }
    set_icons();
    // X11 desktops match a window to its desktop file by the class; GTK
    // sets its own at start-up, so this comes after it.
    gdk_set_program_class(kApplicationId);
    window_ = gtk_application_window_new(app_);
    gtk_window_set_title(GTK_WINDOW(window_), "orvane");
    gtk_window_set_default_size(GTK_WINDOW(window_), kDefaultWidth, kDefaultHeight);
    gtk_widget_set_name(window_, "main");
    GdkGeometry min{};
    min.min_width = kMinWidth;
    min.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &min, GDK_HINT_MIN_SIZE);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       static_cast<Host*>(self)->on_close();
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       static_cast<Host*>(self)->view_ = nullptr;
                     }),
                     this);

    create_view();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // Start-up hook: the shared state and the commands exist before the
    // page can send its first command.
    shell_ = make_(sink_, user_);
    gtk_window_set_title(GTK_WINDOW(window_), (std::string("orvane v") + kVersion).c_str());

    probe_ = start_test_probe(view_);
    webkit_web_view_load_uri(view_, kPageUrl);
    gtk_widget_show_all(window_);
  }

  void set_icons() {
    GList* icons = nullptr;
    for (const char* name : {"icons/32x32.png", "icons/128x128.png", "icons/256x256.png"}) {
      auto file = find_page_file(name);
      if (!file) continue;
      GInputStream* in = g_memory_input_stream_new_from_data(g_memdup2(file->body.data(), file->body.size()),
                                                             static_cast<gssize>(file->body.size()), g_free);
      if (GdkPixbuf* pix = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) icons = g_list_append(icons, pix);
      g_object_unref(in);
    }
    if (icons != nullptr) {
      gtk_window_set_default_icon_list(icons);
      g_list_free_full(icons, g_object_unref);
    }
  }

  // The page is one small document that lives all day. By default the
  // engine frees its caches and allocator pages only past a third of the
  // machine's memory (up to 3 GB), so the page's process would grow with
  // a session's updates. With this limit it does so at each poll once its
  // private memory passes about a third of the limit (its working size);
  // a process over the limit is never killed (the kill threshold stays 0).
  static WebKitWebContext* new_web_context() {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kPageMemoryLimitMiB);
    webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return context;
  }

  void create_view() {
    WebKitWebContext* context = new_web_context();
    if (gl_off_) gl_off_->restore();
    webkit_web_context_register_uri_scheme(context, kScheme, &Host::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, options_.debug ? TRUE : FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.debug ? TRUE : FALSE);
    // Without a GPU render node, GL compositing runs in the software
    // rasterizer's threads (a virtual machine, a remote or virtual display)
    // and costs more than the page itself: a few tables of text are drawn
    // on the CPU for a fraction of it. With a GPU the engine decides.
    if (!gpu_) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    Result<std::string> script = page_interface_script(nonce_);
    if (script) {
      WebKitUserScript* user_script =
          webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, user_script);
      webkit_user_script_unref(user_script);
    } else {
      log::line("[gui] " + script.error().text() + "; the page cannot reach the session");
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                         "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Host::decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Host::on_page_process_ended), this);
    g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;  // no new windows
                     }),
                     nullptr);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string_view path = raw != nullptr ? raw : "";
    if (path.substr(0, kBridgePath.size()) == kBridgePath) {
      static_cast<Host*>(self)->handle_call(request, path.substr(kBridgePath.size()));
    } else {
      serve_page_file(request);
    }
  }

  static void serve_page_file(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (log::debug_enabled()) log::line(std::string("[gui] page request ") + (uri ? uri : "?"));
    auto file = is_page_uri(uri) ? find_page_file(webkit_uri_scheme_request_get_path(request)) : std::nullopt;
    if (!file) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    finish_with(request, std::move(file->body),
                {{"Content-Type", file->mime_type},
                 {"Content-Security-Policy", kContentSecurityPolicy},
                 {"X-Content-Type-Options", "nosniff"}});
  }

  // The page's process died (a crash, or the system's memory limit): the
  // trader's session lives on here, so the page comes back and asks for the
  // whole state again. A page that dies again and again is left blank.
  static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Host*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
    if (++self->page_restarts_ > kMaxPageRestarts) {
      log::line(std::string("[gui] the page's process ") + why + " again; the page is not reloaded any more");
      return;
    }
    log::line(std::string("[gui] the page's process ") + why + "; reloading the page");
    webkit_web_view_load_uri(view, kPageUrl);
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      if (!is_page_uri(webkit_uri_request_get_uri(req))) {
        if (log::debug_enabled()) log::line("[gui] refused navigation away from the page");
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;  // default handling
  }

  // Only the page in this window, carrying its token, may call; a frame or
  // a navigation elsewhere has neither.
  bool from_the_page(WebKitURISchemeRequest* request) const {
    return view_ != nullptr && webkit_uri_scheme_request_get_web_view(request) == view_ &&
           is_page_uri(webkit_web_view_get_uri(view_)) &&
           g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") == 0 &&
           request_header(request, "X-Orvane-Token") == nonce_;
  }

  void handle_call(WebKitURISchemeRequest* request, std::string_view what) {
    if (!from_the_page(request)) {
      finish_error(request, "Refused: not the application page");
      return;
    }
    if (what == "events") {
      sink_.pull(request);
      return;
    }
    auto body = what == "command" ? read_request_body(request, kMaxCallBytes) : std::nullopt;
    if (!body) {
      finish_error(request, "Invalid command");
      return;
    }
    Result<PageCall> parsed = parse_page_call(*body);
    if (!parsed) {
      // Not logged: a parser's text may quote the body, and a body may hold a password.
      finish_error(request, "Invalid command: " + parsed.error().text());
      return;
    }
    std::string command = std::move(parsed->command);
    Json args = std::move(parsed->args);

    if (command == "close_window") {
      finish_ok(request, "null");
      g_idle_add(+[](gpointer self) -> gboolean {
        auto* host = static_cast<Host*>(self);
        if (host->window_ != nullptr) gtk_window_close(GTK_WINDOW(host->window_));
        return G_SOURCE_REMOVE;
      }, this);
      return;
    }
    if (!shell_) {
      finish_error(request, "Not ready");
      return;
    }
    g_object_ref(request);
    shell_->commands().invoke(command, args, [request](CommandOutcome outcome) {
      post_to_main_loop(&Host::finish_call, new PendingCall{request, std::move(outcome)});
    });
  }

  struct PendingCall {
    WebKitURISchemeRequest* request;
    CommandOutcome outcome;
  };

  static gboolean finish_call(gpointer data) {
    std::unique_ptr<PendingCall> p(static_cast<PendingCall*>(data));
    if (p->outcome.ok) {
      finish_ok(p->request, dump_json(p->outcome.result));
    } else {
      finish_error(p->request, p->outcome.error);
    }
    g_object_unref(p->request);
    return G_SOURCE_REMOVE;
  }

  void on_close() {
    sink_.release();
    if (shell_) shell_->on_window_close(kCloseGrace);
  }

  WindowOptions options_;
  ShellFactory make_;
  void* user_;
  PageEventSink sink_;
  std::string nonce_;
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Shell> shell_;
  int page_restarts_ = 0;
  std::unique_ptr<TestProbe> probe_;
  bool gpu_ = false;  // a GPU render node was there at start-up
  std::optional<GlOffInWindowProcess> gl_off_;  // without a GPU, until the page's process may start
};

void PageEventSink::emit_text(const std::string& event, std::string payload_json) {
  MutexLock lock(mu_);
  queue_.push(event, std::move(payload_json));
  schedule_locked();
}

void PageEventSink::emit_changes(StateChanges changes) {
  MutexLock lock(mu_);
  queue_.push_changes(std::move(changes));
  schedule_locked();
}

void PageEventSink::schedule_locked() {
  if (scheduled_) return;
  scheduled_ = true;
  // Always through the loop: emits come from any thread, and the waiting
  // request belongs to the main thread.
  post_to_main_loop(&PageEventSink::pump, this);
}

gboolean PageEventSink::pump(gpointer data) {
  auto* self = static_cast<PageEventSink*>(data);
  std::string batch;
  {
    MutexLock lock(self->mu_);
    self->scheduled_ = false;
    if (self->waiting_ == nullptr || self->queue_.empty()) return G_SOURCE_REMOVE;
    batch = self->queue_.take_batch();
  }
  self->answer(batch);
  return G_SOURCE_REMOVE;
}

void PageEventSink::pull(WebKitURISchemeRequest* request) {
  release();  // a request left from a page that went away
  waiting_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  std::string batch;
  {
    MutexLock lock(mu_);
    if (queue_.empty()) return;
    batch = queue_.take_batch();
  }
  answer(batch);
}

void PageEventSink::release() {
  if (waiting_ != nullptr) answer("[]");
}

void PageEventSink::answer(const std::string& batch) {
  WebKitURISchemeRequest* request = std::exchange(waiting_, nullptr);
  finish_ok(request, batch);
  g_object_unref(request);
}

}  // namespace

int run_window(const WindowOptions& options, ShellFactory make, void* user) {
  Host host(options, make, user);
  char arg0[] = "orvane-gui";
  char* argv[] = {arg0, nullptr};
  return host.run(1, argv);
}

}  // namespace orvane::gui
