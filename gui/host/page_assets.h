// The page's files, gzip-compressed into the program at build time and
// served from memory; nothing of the page is read from disk at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::gui {

struct EmbeddedAsset {
  const char* name;            // e.g. "index.html"
  const unsigned char* gzip;   // compressed bytes
  size_t size;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const size_t kEmbeddedAssetCount;

struct PageFile {
  std::string body;       // decompressed
  std::string mime_type;  // e.g. "text/html"; the files are UTF-8
};

// The decompressed file for a path like "/index.html" ("/" means
// index.html); absent for anything that is not an embedded file.
std::optional<PageFile> find_page_file(std::string_view path);

}  // namespace orvane::gui
