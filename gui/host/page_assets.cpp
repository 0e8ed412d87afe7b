/*
 * Finds a requested path in the embedded asset table and inflates the match anew on each call,
 * with a MIME type chosen from its name's ending. An unknown name and a failed inflate both come
 * back as no file.
 */
#include "gui/host/page_assets.h"

#include <zlib.h>

namespace orvane::gui {

namespace {

std::optional<std::string> gunzip(const unsigned char* data, size_t size) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  // Runs once per 16384-byte chunk: a 40000-byte file yields 16384, 16384 and 7232. Truncated
  // input ends in Z_BUF_ERROR, hence no result.
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::string mime_for(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html";
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "text/javascript";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::optional<PageFile> find_page_file(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // Drops one slash only, so "//index.html" matches nothing.
  if (path.front() == '/') path.remove_prefix(1);
  for (size_t i = 0; i < kEmbeddedAssetCount; ++i) {
    const EmbeddedAsset& a = kEmbeddedAssets[i];
    if (path != a.name) continue;
    auto body = gunzip(a.gzip, a.size);
    if (!body) return std::nullopt;
    return PageFile{std::move(*body), mime_for(a.name)};
  }
  return std::nullopt;
}

}  // namespace orvane::gui
