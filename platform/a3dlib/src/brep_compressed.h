// Compressed bodies of a geometry section (BrepDataCompress 156, SingleWireBodyCompress 155),
// decoded into the same records as the exact bodies (brep_model.h), so that the tessellator
// meshes them like the others.
//
// A compressed body carries no length: the next body starts where this one's last face ends.
// A body that cannot be read to its end therefore ends its topological context; the decoder
// throws UndecodableBody, and the section reader gives up on the rest of the context. A face
// whose bits are read but whose shape the records cannot express is left out of its shell and
// listed in Body::leftOut; the rest of the body is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bit_reader.h"
#include "brep_model.h"

namespace prc {
namespace brep {

// A compressed body that cannot be read to its end (malformed, or a kind this reader does not
// know): the stream position after it is unknown. The message starts with the body's type
// ("compressed B-rep body (type 156): ...").
struct UndecodableBody : ParseError {
  using ParseError::ParseError;
};

// What the section reader lends the decoder.
struct CompressedBodyOptions {
  // Reads the base information of a topological item (Boolean, then attributes, name and
  // identifier when set), so that the section's current name carries over; without it the
  // decoder reads it with a name state of its own.
  std::function<void()> readBase;
  // Counts the bytes the body adds to the records against the model's limit, throwing a
  // ParseError beyond it; without it a body may add at most 256 MiB.
  std::function<void(size_t bytes)> charge;
};

struct CompressedBodyReport {
  uint32_t faces = 0;       // faces the body has
  uint32_t facesBuilt = 0;  // faces written into the records (the others are in body.leftOut)
  // Counts by face kind (the 4-bit codes 2..14), for reports.
  uint32_t facesByKind[16] = {};
  double tolerance = 0;  // the body's own tolerance
};

// Reads one compressed body right after its type code (kTopoBrepDataCompressed or
// kTopoSingleWireBodyCompressed), adding its entities to the context. Throws UndecodableBody
// (a ParseError) when the body cannot be read to its end; on return the stream is at the next
// body. Never allocates from a count the bits left cannot hold.
CompressedBodyReport ReadCompressedBody(BitReader& in, uint32_t type, Context& context, Body& body,
                                        const CompressedBodyOptions& options = {});

}  // namespace brep
}  // namespace prc
