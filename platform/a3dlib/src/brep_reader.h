// Reading the geometry section of a file structure (section 4): topological contexts and their
// exact B-rep bodies, with every topological item, curve and surface they use, into
// brep::GeometrySection records (brep_model.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "bit_reader.h"
#include "brep_model.h"

namespace prc {

class Schemas;
struct ReadLimits;

namespace brep {

// Reads a whole geometry section from `in` into `out`. Never throws ParseError: a section that
// cannot be read to its end keeps the contexts and bodies read before the point where it
// stopped, and says why in out.stopReason (a compressed body, which cannot be passed without
// decoding it; a type this reader does not read; malformed data). The body being read at that
// point and every later body of its context get the reason in Body::unreadReason.
//
// `schemas` are the file structure's (from its globals); `valuesUsed` counts the values and
// entities kept, against limits.maxValues, across the model's geometry sections.
void ReadGeometrySection(BitReader& in, Schemas& schemas, const ReadLimits& limits,
                         size_t& valuesUsed, GeometrySection& out);

// The same, from the section's inflated bytes, which `inflate` gives; an inflate failure (it
// throws ParseError) is a reason like any other.
void ReadGeometrySection(const std::function<std::vector<uint8_t>()>& inflate, Schemas& schemas,
                         const ReadLimits& limits, size_t& valuesUsed, GeometrySection& out);

}  // namespace brep
}  // namespace prc
