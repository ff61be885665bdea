#include "compressed_tess.h"

namespace prc {

CompressedTessMesh ReadCompressedTess(BitReader&, uint32_t) {
  throw ParseError("highly compressed tessellations (type 173) are not read yet");
}

}  // namespace prc
