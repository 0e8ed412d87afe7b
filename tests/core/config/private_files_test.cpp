// The files that can hold a secret or name the account are the user's
// alone: each is written 0600 in a folder created 0700, and one found with a
// looser mode is tightened when it is written.
#include <sqlite3.h>
#include <sys/stat.h>

#include <any>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/file.h"
#include "core/config/config.h"
#include "gui/journal/order_logger.h"
#include "gui/risk/loss_lock.h"
#include "tests/core/config/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct PrivateFileCase {
  const char* name;
  std::vector<const char*> files;  // written by `write` into its folder
  // Writes the files; what it answers is kept until their modes are read
  // (the journal's -wal and -shm last only while it is open).
  std::function<std::any(const fs::path& dir)> write;
  // Leaves the files there before `write`, readable by all; null: empty files.
  std::function<std::any(const fs::path& dir)> loose = nullptr;
};

// A journal another connection has open, its -wal and -shm in use (SQLite
// itself fixes the mode of an empty one, not of these), all three 0644.
std::any loose_journal(const fs::path& dir) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open((dir / "orders.db").c_str(), &db), SQLITE_OK);
  std::shared_ptr<sqlite3> holder(db, sqlite3_close);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  for (const char* name : {"orders.db", "orders.db-wal", "orders.db-shm"}) {
    EXPECT_GT(fs::file_size(dir / name), 0u) << name;
    EXPECT_EQ(::chmod((dir / name).c_str(), 0644), 0) << name;
  }
  return holder;
}
void PrintTo(const PrivateFileCase& c, std::ostream* os) { *os << c.name; }

const PrivateFileCase kCases[] = {
    {"ConfigFile", {"config.toml"},
     [](const fs::path& dir) -> std::any {
       EXPECT_TRUE(Config{}.save(dir / "config.toml").ok());
       return {};
     }},
    {"ConfigBackup", {"config.toml.bak"},
     [](const fs::path& dir) -> std::any {
       // A source the user left readable to others still gets a private copy.
       if (!fs::exists(dir / "config.toml")) EXPECT_TRUE(Config{}.save(dir / "config.toml").ok());
       ::chmod((dir / "config.toml").c_str(), 0644);
       auto kept = keep_config_backup(dir / "config.toml");
       EXPECT_TRUE(kept.ok()) << kept.error().message();
       return {};
     }},
    {"DailyLossLock", {"risk_lock.json"},
     [](const fs::path& dir) -> std::any {
       const gui::DayLock lock{"2024-07-15", 500.0, true, "day P&L -600.00 on A1 reached your 500.00 daily loss limit"};
       EXPECT_TRUE(gui::save_day_lock(dir / "risk_lock.json", lock).ok());
       return {};
     }},
    {"OrderJournal", {"orders.db", "orders.db-wal", "orders.db-shm"},
     [](const fs::path& dir) -> std::any {
       auto logger = gui::OrderLogger::start(dir / "orders.db");
       EXPECT_TRUE(logger.ok());
       if (!logger.ok()) return {};
       logger->log_orders("A1", {Order{}});
       EXPECT_TRUE(logger->flush(std::chrono::seconds(10)));
       return std::make_shared<gui::OrderLogger>(std::move(logger).value());
     },
     loose_journal},
};

class PrivateFiles : public ::testing::TestWithParam<PrivateFileCase> {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  TempDir root_;
  mode_t old_umask_ = 0;
};

TEST_P(PrivateFiles, NewFilesAre0600InFoldersCreated0700) {
  const fs::path dir = root_.path() / "home" / ".config" / "orvane";
  std::any keep_open = GetParam().write(dir);
  for (const char* name : GetParam().files) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  for (const fs::path& folder : {dir, dir.parent_path(), dir.parent_path().parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
}

TEST_P(PrivateFiles, ALooserExistingFileIsTightened) {
  const fs::path dir = root_.path() / "orvane";
  fs::create_directories(dir);
  std::any kept_loose;
  if (GetParam().loose) {
    kept_loose = GetParam().loose(dir);
  } else {
    for (const char* name : GetParam().files) {
      write_text(dir / name, "");
      ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
    }
  }
  std::any keep_open = GetParam().write(dir);
  for (const char* name : GetParam().files) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
}

INSTANTIATE_TEST_SUITE_P(Files, PrivateFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files written for others to read (a simulator's port file) keep the
// umask's mode and the mode the user gave them.
TEST(SharedFiles, KeepTheUmasksModeAndTheUsersMode) {
  TempDir root;
  const mode_t old_umask = ::umask(022);
  const fs::path port = root.path() / "port";
  ASSERT_TRUE(replace_file(port, "4001\n").ok());
  EXPECT_EQ(mode_of(port), 0644u);
  ASSERT_EQ(::chmod(port.c_str(), 0664), 0);
  ASSERT_TRUE(replace_file(port, "4002\n").ok());
  ::umask(old_umask);
  EXPECT_EQ(mode_of(port), 0664u);
}

}  // namespace
}  // namespace orvane
