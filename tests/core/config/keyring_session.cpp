/*
 * Runs a real gnome-keyring-daemon on a private session bus, with its own home and XDG
 * directories, so tests can store and search secrets through libsecret. KeyringDaemon::start gets
 * the process's one PrivateBus, spawns the daemon, waits until the default collection is unlocked
 * and then points DBUS_SESSION_BUS_ADDRESS at the bus. The bus outlives each daemon, so stop()
 * waits until the service name is free for the next one. start, restart and the destructor also
 * drop libsecret's cached connection, which would otherwise belong to an earlier daemon.
 */
#include "tests/core/config/keyring_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// POSIX leaves it to the program to declare environ; child_environment walks it.
extern char** environ;

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same for each spawn, because a restarted daemon has to open the login keyring that the first
// one created with it.
constexpr const char* kKeyringPassword = "orvane-test-keyring";
// How long a daemon may take to come up or go away before the test fails.
constexpr auto kDaemonWait = 15s;

// Serves the error messages that quote a daemon's log. A file that cannot be opened gives an empty
// string, so the message still goes out.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The full path of `program` on PATH, or nothing.
std::optional<std::string> find_program(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin", 13 characters long, the first pass takes 0 to 8, the second 9 to 13, and
  // start = 14 ends the loop. The first directory with an executable match wins, as in a shell.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// This process's environment with `overrides` ("NAME=value") in place and
// the variables in `dropped` removed.
std::vector<std::string> child_environment(const std::vector<std::string>& overrides,
                                           const std::vector<std::string>& dropped) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // Compares whole names up to the "=", so an override of HOME does not also remove a variable
    // called HOMEPAGE.
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || o.substr(0, o.find('=')) == name;
    for (const auto& d : dropped) replaced = replaced || d == name;
    if (!replaced) env.push_back(entry);
  }
  // Appended after the inherited entries of the same names were left out, so the child does not
  // get two values for one name.
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// Starts `argv` with `env`, standard input from `in_fd` (or /dev/null when
// negative), standard output to `out_fd` and standard error to `err_fd`.
// The child gets SIGTERM when this process dies, so a crashed test leaves
// no daemon behind.
Result<pid_t> spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd,
                            int out_fd, int err_fd) {
  // Both pointer arrays are built before the fork, because allocating memory in the child is not
  // async-signal-safe. They point into argv and env, which live until the call returns; execve
  // does not change the strings, so the const_cast is harmless.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Close-on-exec applies to this descriptor but not to the copy dup2 makes, so the child keeps
  // its standard input and loses the original.
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(null_fd);
    return Error::io(std::string("fork failed: ") + std::strerror(errno));
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come. A changed parent id
    // reveals that, and the child leaves by itself.
    if (::getppid() != parent) ::_exit(126);
    ::dup2(in_fd >= 0 ? in_fd : null_fd, STDIN_FILENO);
    ::dup2(out_fd, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(null_fd);
  // A pid says only that the fork worked. When execve fails, the child ends with status 127, and
  // the caller notices by waiting for it or by missing its output.
  return pid;
}

// Waits for `pid` to end, SIGTERM first and SIGKILL when it lingers.
void end_process(pid_t pid) {
  // A pid of 0 or -1 would make kill() signal the whole process group or every process it may
  // reach, and -1 is the value for "no daemon".
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 5s;
  int status = 0;
  // waitpid gives 0 while the child still runs. The pid (now reaped) and -1 (no such child) both
  // end the loop, so no zombie is left.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // After five seconds SIGKILL follows; that cannot be ignored, so the blocking wait after it
    // comes to an end.
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Takes ownership of the error: the text is copied first, then the error is freed, so the caller
// must not use it again.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// The process's private session bus: started on first use, ended when the
// process ends. It has no service directories, so nothing starts on demand.
class PrivateBus {
 public:
  static Result<PrivateBus*> get() {
    static PrivateBus* bus = nullptr;
    static std::string failure;
    // A failed start is remembered, and later callers get the same error at once instead of each
    // waiting through another attempt.
    if (bus == nullptr && failure.empty()) {
      auto started = std::unique_ptr<PrivateBus>(new PrivateBus());
      if (Status s = started->start(); !s) {
        failure = s.error().text();
      } else {
        bus = started.release();
        // Covers a normal exit. If the process dies without running exit handlers, the signal set
        // up in spawn_process ends the bus daemon.
        std::atexit([] { delete bus; });
      }
    }
    if (bus == nullptr) return Error::io(failure);
    return bus;
  }

  // The connection is released before the daemon ends. dir_, declared first, is destroyed last, so
  // the socket and the log stay in place until the daemon is gone.
  ~PrivateBus() {
    if (control_ != nullptr) g_object_unref(control_);
    end_process(pid_);
  }

  const std::string& address() const { return address_; }

  // A method call on the bus, answered within a few seconds; null with
  // `error` set otherwise.
  GVariant* call(const char* name, const char* path, const char* interface, const char* method,
                 GVariant* args, const GVariantType* reply, GError** error) const {
    // The caller owns the reply and has to unref it, or free the error when the reply is null. A
    // floating `args` is consumed by the call, so nobody unrefs it. The timeout is 5000 ms.
    return g_dbus_connection_call_sync(control_, name, path, interface, method, args, reply,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, error);
  }

  bool name_has_owner(const char* name) const {
    GError* error = nullptr;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), &error);
    // A call that fails counts as "no owner", so stop() ends its wait in that case too.
    if (reply == nullptr) {
      g_error_free(error);
      return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
  }

 private:
  PrivateBus() = default;

  Status start() {
    const auto program = find_program("dbus-daemon");
    if (!program) return Error::io("dbus-daemon is not installed (package dbus-daemon; scripts/setup.sh installs it)");
    const fs::path config = dir_.path() / "bus.conf";
    // unix:dir= lets the daemon choose the socket's name inside the directory, so the real address
    // is known only from what it prints.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n"
                             "  <listen>unix:dir=" << dir_.path().string() << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Error::io("pipe failed");
    const int log_fd = ::open((dir_.path() / "dbus-daemon.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    auto pid = spawn_process({*program, "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                             child_environment({}, {}), -1, out[1], log_fd);
    ::close(out[1]);
    ::close(log_fd);
    if (!pid) {
      ::close(out[0]);
      return pid.error();
    }
    // Stored before anything else can fail, so that on each error path below the destructor ends
    // the daemon.
    pid_ = *pid;
    // The daemon prints its address once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces, so the loop collects until a newline, for at most 10 seconds
    // per wait.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
      char buf[512];
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      // Zero means the daemon closed its output, usually by exiting. It is seen at once because
      // the parent has already closed its own copy of the write end.
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
      return Error::io("dbus-daemon printed no address: " + read_file(dir_.path() / "dbus-daemon.log"));
    }
    address_ = line.substr(0, line.find('\n'));
    GError* error = nullptr;
    // The message-bus flag makes GLib say Hello and obtain a unique name; without that step a bus
    // does not pass a client's calls on.
    control_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (control_ == nullptr) return Error::io("cannot reach the private bus: " + take_message(error));
    return {};
  }

  TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
  GDBusConnection* control_ = nullptr;
};

// True once the default alias names a collection and that collection is
// unlocked: the state the daemon's --unlock leaves behind.
bool default_collection_unlocked(const PrivateBus& bus) {
  // Any error counts as "not yet", because spawn() asks repeatedly while the daemon is still
  // coming up and the service may not be on the bus.
  GError* error = nullptr;
  GVariant* reply = bus.call("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                             "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  // "&o" lends a pointer into the reply, so the path is copied into a string before the reply is
  // released.
  const gchar* alias = nullptr;
  g_variant_get(reply, "(&o)", &alias);
  const std::string path = alias;
  g_variant_unref(reply);
  // "/" is how the Secret Service says that the alias names no collection.
  if (path == "/") return false;
  reply = bus.call("org.freedesktop.secrets", path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
                   &error);
  if (reply == nullptr) {
    g_error_free(error);
    return false;
  }
  GVariant* locked = nullptr;
  g_variant_get(reply, "(v)", &locked);
  // Get returns a variant that could hold another type, so the type is checked before the boolean
  // is read.
  const bool unlocked = g_variant_is_of_type(locked, G_VARIANT_TYPE_BOOLEAN) && !g_variant_get_boolean(locked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return unlocked;
}

}  // namespace

Result<std::unique_ptr<KeyringDaemon>> KeyringDaemon::start() {
  auto bus = PrivateBus::get();
  if (!bus) return bus.error();
  std::unique_ptr<KeyringDaemon> daemon(new KeyringDaemon());
  // Returns only once the default collection is unlocked, so a test can store a secret right after
  // start().
  if (Status s = daemon->spawn(); !s) return s.error();
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) daemon->old_address_ = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", (*bus)->address().c_str(), 1);
  // libsecret keeps one connection to the service per process; a daemon of
  // an earlier test in this process would otherwise still be asked.
  secret_service_disconnect();
  return daemon;
}

KeyringDaemon::~KeyringDaemon() {
  (void)stop();
  secret_service_disconnect();
  if (old_address_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", old_address_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

Status KeyringDaemon::spawn() {
  const auto program = find_program("gnome-keyring-daemon");
  if (!program) {
    return Error::io("gnome-keyring-daemon is not installed (package gnome-keyring; scripts/setup.sh installs it)");
  }
  auto bus = PrivateBus::get();
  if (!bus) return bus.error();
  // files_ belongs to the KeyringDaemon and not to one run of the program, so after restart() the
  // new process finds the login keyring, and the items in it, where the old one left them.
  const fs::path root = files_.path();
  for (const char* d : {"home", "data", "config", "cache", "run"}) {
    fs::create_directories(root / d);
    ::chmod((root / d).c_str(), 0700);
  }
  // The overrides move every directory the daemon looks up into files_. The dropped variables
  // would tie it to the desktop session the tests run in, for example as a place to show prompts.
  const std::vector<std::string> env = child_environment(
      {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
       "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
       "XDG_RUNTIME_DIR=" + (root / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + (*bus)->address()},
      {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "XDG_SESSION_ID"});
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Error::io("pipe failed");
  const int log_fd = ::open((root / "gnome-keyring.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // --unlock reads the login keyring's password from standard input and
  // creates that keyring when it does not exist yet.
  auto pid = spawn_process({*program, "--foreground", "--unlock", "--components=secrets"}, env, in[0], log_fd,
                           log_fd);
  ::close(in[0]);
  ::close(log_fd);
  // The password goes in without a newline, and closing the pipe marks its end. It fits in the
  // pipe's buffer, so the write does not wait for the daemon to read. The "!" lets the result be
  // discarded without a compiler warning.
  if (pid) (void)!::write(in[1], kKeyringPassword, std::strlen(kKeyringPassword));
  ::close(in[1]);
  // Checked only after the descriptors are closed, so they are released whether or not the spawn
  // worked.
  if (!pid) return pid.error();
  pid_ = *pid;

  const auto until = std::chrono::steady_clock::now() + kDaemonWait;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has just been reaped and its pid may be given to another process, so stop() must
      // not signal it any more.
      pid_ = -1;
      return Error::io("gnome-keyring-daemon ended at start: " + read_file(root / "gnome-keyring.log"));
    }
    // The daemon can be running and on the bus before its login keyring is open, so readiness is
    // judged by the collection and not by the process or the service name.
    if (default_collection_unlocked(**bus)) return {};
    std::this_thread::sleep_for(20ms);
  }
  // pid_ stays set after a timeout, so the destructor still ends the process.
  return Error::io("gnome-keyring-daemon gave no unlocked login collection: " + read_file(root / "gnome-keyring.log"));
}

Status KeyringDaemon::stop() {
  // Makes a second stop harmless, for example the destructor's after a test has already stopped
  // the daemon.
  if (pid_ < 0) return {};
  end_process(pid_);
  pid_ = -1;
  auto bus = PrivateBus::get();
  if (!bus) return bus.error();
  // The bus lets the name go once it sees the connection close.
  const auto until = std::chrono::steady_clock::now() + kDaemonWait;
  // Without this wait the next daemon could start while the name still belongs to the old one and
  // fail to claim it.
  while ((*bus)->name_has_owner("org.freedesktop.secrets")) {
    if (std::chrono::steady_clock::now() > until) return Error::io("org.freedesktop.secrets stays owned");
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// The bus and its address stay the same, so the environment needs no change. libsecret's
// connection is dropped last, because its session was set up with the daemon that has just ended.
Status KeyringDaemon::restart() {
  if (Status s = stop(); !s) return s;
  if (Status s = spawn(); !s) return s;
  secret_service_disconnect();
  return {};
}

Status KeyringDaemon::lock_login() {
  auto bus = PrivateBus::get();
  if (!bus) return bus.error();
  GVariantBuilder paths;
  // g_variant_new("(ao)") takes over the builder's contents, so it needs no clearing afterwards.
  g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&paths, "o", "/org/freedesktop/secrets/collection/login");
  GError* error = nullptr;
  GVariant* reply = (*bus)->call("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                 "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &paths),
                                 G_VARIANT_TYPE("(aoo)"), &error);
  if (reply == nullptr) return Error::io("Lock failed: " + take_message(error));
  GVariantIter* locked = nullptr;
  const gchar* prompt = nullptr;
  g_variant_get(reply, "(ao&o)", &locked, &prompt);
  // Lock answers with the objects it locked and a prompt path, where "/" means no prompt is
  // needed. One path was sent, so success is exactly one object back and no prompt.
  const bool done = g_variant_iter_n_children(locked) == 1 && std::string(prompt) == "/";
  // The iterator is the caller's to free, while prompt points into the reply, which is why both
  // are read before these releases.
  g_variant_iter_free(locked);
  g_variant_unref(reply);
  if (!done) return Error::io("the login collection was not locked without a prompt");
  return {};
}

// Searches through libsecret itself, so a test can see what a store really left behind. No secret
// is loaded and no unlock is requested; only labels and schema names are collected.
Result<std::vector<StoredItem>> KeyringDaemon::items(const std::string& service, const std::string& entry) const {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // The table is created without free functions and only borrows these strings, which outlive the
  // search.
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("entry"), const_cast<char*>(entry.c_str()));
  GError* error = nullptr;
  // The null schema leaves matching to the two attributes, so items saved under any schema are
  // found. SECRET_SEARCH_ALL returns every match and not just the first, which makes duplicates
  // visible.
  GList* found = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) return Error::io("search failed: " + take_message(error));
  std::vector<StoredItem> items;
  // A null list without an error means nothing matched, and the result is then an empty vector.
  for (GList* l = found; l != nullptr; l = l->next) {
    auto* item = static_cast<SecretRetrievable*>(l->data);
    StoredItem stored;
    gchar* label = secret_retrievable_get_label(item);
    stored.label = label != nullptr ? label : "";
    g_free(label);
    GHashTable* attrs = secret_retrievable_get_attributes(item);
    // libsecret keeps the schema's name in the "xdg:schema" attribute. The name is copied before
    // the table that holds it is released.
    if (const auto* schema = static_cast<const char*>(g_hash_table_lookup(attrs, "xdg:schema"))) stored.schema = schema;
    g_hash_table_unref(attrs);
    items.push_back(std::move(stored));
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

// Records the old address before changing anything. No address given means the variable is
// removed, so code under test sees a session without a bus address.
ScopedBusAddress::ScopedBusAddress(const std::optional<std::string>& address) {
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
  if (address) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

// Puts back the difference between unset and set: a variable that did not exist before is removed
// again, not left as an empty string. Nested objects have to end in reverse order, as scoped ones
// do.
ScopedBusAddress::~ScopedBusAddress() {
  if (old_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace orvane::testing
