// The file system as the program uses it, behind one small layer: small
// files it owns (the configuration and its backup copy, the daily loss
// lock, a simulator's port file) read whole and replaced whole, atomically.
// Every saver goes through replace_file.
//
// Free functions; any thread may call them. Two replacements of the same
// path at once race: the last rename wins, and neither leaves a
// half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane {

// The whole file's bytes as they are (a copy must keep even text that is
// not UTF-8). Io error with the operating system's text.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as text. Io error with the operating system's text, or
// "stream did not contain valid UTF-8".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Writes `text` to a temporary file beside `path`, syncs it and renames it
// over `path`, so readers see the old file or the new one, never a partial
// text. A symlinked target is rewritten where the link points; a rewrite
// keeps the mode the file had, or the mode of `mode_source` when given (a
// backup keeps the permissions of the file it copies). Io error with the
// operating system's text; the old file is then untouched.
Status replace_file(const std::filesystem::path& path, std::string_view text,
                    const std::filesystem::path* mode_source = nullptr);

}  // namespace orvane
