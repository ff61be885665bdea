#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "bit_reader.h"
#include "large_arrays.h"

namespace prc {

std::vector<uint8_t> InflateSection(const uint8_t* data, size_t size, size_t maxOutput) {
  if (size > UINT_MAX) throw ParseError("compressed section too large");
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ParseError("zlib initialisation failed");
  struct End {
    z_stream& s;
    ~End() { inflateEnd(&s); }
  } end{zs};

  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  std::vector<uint8_t> out;
  // Room for the usual ratio of a PRC section, never beyond the cap. Only what is appended is
  // touched: the output goes through a chunk, so that the room is neither zero-filled nor
  // (while the guess holds) copied.
  out.reserve(std::min(maxOutput, std::max<size_t>(size * 4, 256)));
  AdviseHugePages(out);
  constexpr size_t kChunk = size_t{1} << 16;
  uint8_t chunk[kChunk];
  for (;;) {
    const size_t room = std::min(kChunk, maxOutput - out.size());
    if (room == 0) throw ParseError("section inflates beyond the size limit");
    zs.next_out = chunk;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (room - zs.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0)) continue;
    if (rc == Z_BUF_ERROR) throw ParseError("compressed section truncated");
    throw ParseError(std::string("compressed section corrupt: ") + (zs.msg ? zs.msg : "zlib error"));
  }
  return out;
}

}  // namespace prc
