// Reading the tree section of a file structure (section 2): part definitions with their
// representation items, markups and views, product occurrences, and the file structure's
// internal data.
#pragma once

#include <memory>

#include "prc_model.h"
#include "section_reader.h"

namespace prc {

class TreeReader : public SectionReader {
 public:
  using SectionReader::SectionReader;
  explicit TreeReader(const SectionReader& sameSection) : SectionReader(sameSection) {}

  // Appends the section's parts and occurrences to fs, unresolved (indices as stored).
  void Read(FileStructure& fs);

  // A representation item with its type code; Sets read their members down to
  // ReadLimits::maxItemDepth. The globals hold items too (coordinate systems).
  std::unique_ptr<RepresentationItem> ReadRepresentationItem(unsigned depth);

 private:
  std::unique_ptr<PartDefinition> ReadPartDefinition();
  std::unique_ptr<ProductOccurrence> ReadProductOccurrence();
  void ReadOccurrenceRef(ProductOccurrence::Ref& ref);

  // References
  void ReadReferenceOnBase();
  void ReadReferences();
  void ReadReferenceData();
  void ReadEntityReference();

  // Markups and views
  void ReadMarkupData();
  void ReadAnnotation(unsigned depth);
  void ReadViews();
  void ReadPlane();
  void ReadCamera();
  void ReadLight();
  void ReadSceneDisplayParameters();
  void ReadFilter();
};

}  // namespace prc
