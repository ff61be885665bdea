// Reading the globals section of a file structure (section 1): its schemas, then fonts,
// pictures, textures, materials, line patterns, styles, fill patterns and coordinate systems.
// The model keeps none of these; they are read to reach the end of the section.
#pragma once

#include "section_reader.h"

namespace prc {

class GlobalsReader : public SectionReader {
 public:
  using SectionReader::SectionReader;

  // Reads the schema block into the reader's schemas, which then apply to every section of the
  // file structure, and the globals.
  void Read();

 private:
  void ReadPicture();
  void ReadTextureDefinition();
  void ReadMaterial();
  void ReadLinePattern();
  void ReadStyle();
  void ReadFillPattern();
};

}  // namespace prc
