#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "bit_reader.h"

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
  // Grown as needed, starting near the usual ratio of a PRC section, never beyond the cap.
  size_t capacity = std::min(maxOutput, std::max<size_t>(size * 4, 256));
  for (;;) {
    if (out.size() == capacity) {
      if (capacity >= maxOutput) throw ParseError("section inflates beyond the size limit");
      capacity = std::min(maxOutput, capacity * 2);
    }
    const size_t done = out.size();
    out.resize(capacity);
    const size_t room = std::min<size_t>(capacity - done, UINT_MAX);
    zs.next_out = out.data() + done;
    zs.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(done + (room - zs.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK || (rc == Z_BUF_ERROR && zs.avail_out == 0)) continue;
    if (rc == Z_BUF_ERROR) throw ParseError("compressed section truncated");
    throw ParseError(std::string("compressed section corrupt: ") + (zs.msg ? zs.msg : "zlib error"));
  }
  return out;
}

}  // namespace prc
