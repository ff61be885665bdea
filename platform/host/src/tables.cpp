// The host function tables: which are offered at which version, and the "Core" and
// "AcroSupport" operations that hand them out.
#include <cstring>
#include <vector>

#include "host_operations.h"

namespace host {
namespace {

// Keeps one array of operations for each host function table and registers it in gTables under its
// name, with the version the host offers it at. Slot 0 of every array is null. OfferTable changes
// a table's offered version, and 0 withholds the table. GetTable, and through it
// HostASExtensionMgrGetHFT, hands a table out only when the version asked for is no higher than
// the one offered. Every request made through the extension manager is logged for TableRequests,
// and ResetTables restores each table to kHostTableVersion and empties that log.
template <class F>
HFTEntry Entry(F f) {
  // Any function pointer becomes the generic entry type, so an entry is callable only after
  // conversion back to its operation's own signature.
  return reinterpret_cast<HFTEntry>(f);
}

// The array is sized by CoreSelectorCount, and any slot past the listed initialisers stays null.
HFTEntry gCoreEntries[CoreSelectorCount] = {
    nullptr,
    Entry(&HostASAtomFromString),
    Entry(&HostASCallbackCreate),
    Entry(&HostASExtensionMgrGetHFT),
};

HFTEntry gAcroSupportEntries[AcroSupportSelectorCount] = {
    nullptr,
    Entry(&HostHFTGetVersion),
    Entry(&HostASStmRead),
    Entry(&HostASStmClose),
};

HFTEntry gCosEntries[CosSelectorCount] = {
    nullptr,
    Entry(&HostCosObjGetType),
    Entry(&HostCosNameValue),
    Entry(&HostCosDictGet),
    Entry(&HostCosStreamOpenStm),
};

HFTEntry gPDModelEntries[PDModelSelectorCount] = {
    nullptr,
    Entry(&HostPDDocGetNumPages),
    Entry(&HostPDDocAcquirePage),
    Entry(&HostPDPageRelease),
    Entry(&HostPDPageGetNumAnnots),
    Entry(&HostPDPageGetAnnot),
    Entry(&HostPDAnnotIsValid),
    Entry(&HostPDAnnotGetSubtype),
    Entry(&HostPDAnnotGetCosObj),
};

HFTEntry gAcroViewEntries[AcroViewSelectorCount] = {
    nullptr,
    Entry(&HostAVAlertNote),
    Entry(&HostAVAppGetVersion),
    Entry(&HostAVAppGetActiveDoc),
    Entry(&HostAVDocGetPDDoc),
    Entry(&HostAVAppGetMenubar),
    Entry(&HostAVMenubarAddMenu),
    Entry(&HostAVMenubarAcquireMenuByName),
    Entry(&HostAVMenuRelease),
    Entry(&HostAVMenuNew),
    Entry(&HostAVMenuItemNew),
    Entry(&HostAVMenuAddMenuItem),
    Entry(&HostAVMenuItemSetExecuteProc),
    Entry(&HostAVMenuItemSetComputeEnabledProc),
    Entry(&HostAVAppGetToolBar),
    Entry(&HostAVToolBarGetButtonByName),
    Entry(&HostAVToolButtonNew),
    Entry(&HostAVToolBarAddButton),
    Entry(&HostAVToolButtonSetExecuteProc),
    Entry(&HostAVToolButtonSetComputeEnabledProc),
    Entry(&HostAVToolButtonSetHelpText),
};

// The tables a plug-in imports but never calls hold no operations.
HFTEntry gEmptyEntries[8][1] = {};

// An offered value of 0 means GetTable refuses the table whatever version is asked.
struct HostTable {
  const char* name;
  HFT entries;
  ASVersion offered;
};

// Each name here must match one in kHostTableNames, because the command line checks offers against
// that list while TableNamed only finds names present here.
HostTable gTables[kHostTableCount] = {
    {"Core", gCoreEntries, kHostTableVersion},
    {"AcroSupport", gAcroSupportEntries, kHostTableVersion},
    {"Cos", gCosEntries, kHostTableVersion},
    {"PDModel", gPDModelEntries, kHostTableVersion},
    {"AcroView", gAcroViewEntries, kHostTableVersion},
    {"PDFEditWrite", gEmptyEntries[0], kHostTableVersion},
    {"PDFEditRead", gEmptyEntries[1], kHostTableVersion},
    {"PDSysFont", gEmptyEntries[2], kHostTableVersion},
    {"PagePDEContent", gEmptyEntries[3], kHostTableVersion},
    {"PDSWrite", gEmptyEntries[4], kHostTableVersion},
    {"PDSRead", gEmptyEntries[5], kHostTableVersion},
    {"Win", gEmptyEntries[6], kHostTableVersion},
    {"ASExtra", gEmptyEntries[7], kHostTableVersion},
};

// A function-local static, so the log exists on first use whatever order static objects are
// initialised in.
std::vector<TableRequest>& Requests() {
  static std::vector<TableRequest> requests;
  return requests;
}

// This is a linear, case-sensitive search for the exact name, and a null or unknown name yields
// null.
HostTable* TableNamed(const char* name) {
  if (name == nullptr) return nullptr;
  for (HostTable& table : gTables) {
    if (std::strcmp(table.name, name) == 0) return &table;
  }
  return nullptr;
}

}  // namespace

// The same thirteen names as gTables, in the same order. The option parser uses this list to
// validate table names.
const char* const kHostTableNames[kHostTableCount] = {
    "Core",     "AcroSupport", "Cos",            "PDModel",  "AcroView", "PDFEditWrite", "PDFEditRead",
    "PDSysFont", "PagePDEContent", "PDSWrite", "PDSRead", "Win",      "ASExtra",
};

// An unknown name is ignored.
void OfferTable(const char* name, ASVersion version) {
  if (HostTable* table = TableNamed(name)) table->offered = version;
}

// Returns 0 both for an unknown name and for a withheld table.
ASVersion OfferedVersion(const char* name) {
  HostTable* table = TableNamed(name);
  return table != nullptr ? table->offered : 0;
}

void ResetTables() {
  for (HostTable& table : gTables) table.offered = kHostTableVersion;
  Requests().clear();
}

HFT GetTable(const char* name, ASVersion version) {
  HostTable* table = TableNamed(name);
  // With versions packed as major<<16|minor, a table offered at 0x00090000 (9.0) is returned for a
  // request of 0x00080000 or 0x00090000, but not for 0x000A0000.
  if (table == nullptr || table->offered == 0 || version > table->offered) return nullptr;
  return table->entries;
}

// Hands out Core whatever version it is offered at, even 0.
HFT SetupCoreTable() { return gCoreEntries; }

const std::vector<TableRequest>& TableRequests() { return Requests(); }

HFT HostASExtensionMgrGetHFT(ASAtom name, ASVersion version) {
  std::string text = AtomText(name);
  HFT table = GetTable(text.c_str(), version);
  // Every request is logged with the atom's text, the version asked and whether a table came back,
  // even when it was refused.
  Requests().push_back(TableRequest{text, version, table != nullptr});
  return table;
}

ASVersion HostHFTGetVersion(HFT table) {
  // A withheld Core table still reports kSetupCoreVersion, in line with SetupCoreTable handing it
  // out regardless. Any other table reports its offered version, and an unknown pointer reports 0.
  if (table == gCoreEntries && OfferedVersion("Core") == 0) return kSetupCoreVersion;
  for (const HostTable& t : gTables) {
    if (t.entries == table) return t.offered;
  }
  return 0;
}

// A callback handle is the routine itself: the host calls it directly.
ASCallback HostASCallbackCreate(ASExtension /*extension*/, void* proc) { return proc; }

}  // namespace host
