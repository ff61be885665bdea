// Schemas: programs a newer writer stores at the start of the globals and of the model file to
// describe fields it appends to entities of a type. The reader runs a type's program where
// the type's own fields end, so that files from newer writers read with this grammar.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bit_reader.h"

namespace prc {

class Schemas {
 public:
  // Reads the schema block and checks that every program is well formed.
  void Read(BitReader& in);

  // Runs the program of `type`, if any, reading the fields it describes from `in`.
  void Run(uint32_t type, BitReader& in);

  bool Has(uint32_t type) const { return programs_.count(type) != 0; }

 private:
  void RunNested(uint32_t type, BitReader& in, int depth);
  using Program = std::vector<uint32_t>;
  class Machine;
  std::map<uint32_t, Program> programs_;
  uint64_t steps_ = 0;  // across all runs: bounds programs that loop without reading
};

}  // namespace prc
