/*
 * Compresses a whole buffer into one gzip member with a single deflate call, into a string sized
 * beforehand by deflateBound so that no output loop is needed.
 */
#include "tools/dxtrade-sim/gzip.h"

#include <zlib.h>

namespace dxsim {

std::optional<std::string> gzip(std::string_view data) {
  z_stream z{};
  // 16 + MAX_WBITS asks zlib for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  std::size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  // Any result but Z_STREAM_END means an unfinished member, so its bytes are dropped.
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace dxsim
