// The file system as the program uses it, behind one small layer: small
// files it owns (the configuration and its backup copy, the daily loss
// lock, a simulator's port file) read whole and replaced whole, atomically,
// and the owner-only files and folders that may hold a secret. Every saver
// goes through replace_file; every private file or folder is made here.
//
// Free functions; any thread may call them. Two replacements of the same
// path at once race: the last rename wins, and neither leaves a
// half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace orvane {

// The whole file's bytes as they are (a copy must keep even text that is
// not UTF-8). Io error with the operating system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as text. Io error with the operating system's text, or
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Who may read a file the program writes.
enum class FileAccess {
  // A new file gets the umask's mode; a rewrite keeps the mode the file had.
  kShared,
  // The owner alone: a new file is 0600, and a rewrite keeps the owner's
  // bits of the mode the file had but drops every group and other bit.
  kPrivate,
};

// Writes `text` to a temporary file beside `path`, syncs it and renames it
// over `path`, so readers see the old file or the new one, never a partial
// text. A symlinked target is rewritten where the link points. A private
// file's temporary copy is owner-only from its creation, so its text is
// never readable by others even for a moment. Io error with the operating
// system's text; the old file is then untouched.
Status replace_file(const std::filesystem::path& path, std::string_view text,
                    FileAccess access = FileAccess::kShared);

// Creates `dir` and each missing parent with mode 0700 whatever the umask;
// folders that exist already are left as they are. Io error with the
// operating system's text (a parent that is a file, no permission).
Status create_private_directories(const std::filesystem::path& dir);

// Whether make_private_file creates a missing file.
enum class IfMissing { kCreate, kSkip };

// Makes the file at `path` its owner's alone, for files another library
// opens by name (the order journal): a missing one is created empty with
// mode 0600 (kCreate) or left missing (kSkip, no error); an existing one
// keeps its owner's bits and loses every group and other bit, changed by
// name without being opened (safe while SQLite has it open). Io error with
// the operating system's text.
Status make_private_file(const std::filesystem::path& path, IfMissing if_missing = IfMissing::kCreate);

}  // namespace orvane
