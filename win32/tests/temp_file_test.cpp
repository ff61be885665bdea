// The temporary PRC file on Windows: the spool step removes whatever stands at the path
// without following it, creates the file new and writes through that handle; whatever it
// cannot remove, or whatever appears at the path between the removal and the creation, fails
// the spool with "Unable to create PRC file" and is left as it was.
//
//   temp_file_test <scratch folder>
//
// A file that appears between the removal and the creation is planted by this program's own
// DeleteFileA: its entry in the program's import table is replaced for that case by one that
// removes and then creates a file at the same path.
#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "check.h"
#include "common/error_text.h"
#include "model/prc_extraction.h"
#include "tests/export/fake_host.h"

using wintest::Check;
using wintest::CheckEqual;

namespace {

const char kStreamBytes[] = "PRC bytes of the annotation";
const char kPlanted[] = "planted, not to be touched";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Replaces this program's import table entry for one function of one library; returns the
// address it held, or null when the program does not import that function.
void* ReplaceImport(const char* library, const char* function, void* replacement) {
  BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  auto* descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
  for (; descriptor->Name != 0; ++descriptor) {
    if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), library) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return nullptr;
      }
      void* previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

typedef BOOL(WINAPI* DeleteFileProc)(LPCSTR);
DeleteFileProc gRealDeleteFile = nullptr;
std::string gPlantAt;  // where DeleteFileA plants a file after removing, empty: nowhere

BOOL WINAPI DeleteThenPlant(LPCSTR path) {
  BOOL removed = gRealDeleteFile(path);
  DWORD error = GetLastError();
  if (!gPlantAt.empty() && _stricmp(path, gPlantAt.c_str()) == 0) WriteText(path, kPlanted);
  SetLastError(error);
  return removed;
}

// The stream of the one annotation of the test host's one page.
CosObj TheStream() {
  PDDoc document = AVDocGetPDDoc(AVAppGetActiveDoc());
  PDPage page = PDDocAcquirePage(document, 0);
  CosObj stream = CosDictGet(PDAnnotGetCosObj(PDPageGetAnnot(page, 0)), ASAtomFromString("3DD"));
  PDPageRelease(page);
  return stream;
}

// Removes what a case left at the path, whatever it is.
void Clear(const std::string& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
}

struct Case {
  const char* what;
  // Puts something at the path before the spool; false when that failed.
  bool (*plant)(const std::string& path);
  bool spools;  // the spool succeeds and the file holds exactly the stream's bytes
  // When the spool fails: what must still stand at the path afterwards.
  bool (*leftAlone)(const std::string& path);
};

const Case kCases[] = {
    {"nothing at the path", [](const std::string&) { return true; }, true, nullptr},
    {"an earlier temporary file, longer than the stream",
     [](const std::string& p) { return WriteText(p, std::string(300, 'x')); }, true, nullptr},
    {"a folder",
     [](const std::string& p) { return CreateDirectoryA(p.c_str(), nullptr) != 0; }, false,
     [](const std::string& p) {
       DWORD a = Attributes(p);
       return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
     }},
    {"a read-only file",
     [](const std::string& p) {
       return WriteText(p, kPlanted) && SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_READONLY);
     },
     false,
     [](const std::string& p) {
       DWORD a = Attributes(p);
       return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0 &&
              ReadText(p) == kPlanted;
     }},
    {"a file created between the removal and the creation",
     [](const std::string& p) {
       gPlantAt = p;
       return true;
     },
     false, [](const std::string& p) { return ReadText(p) == kPlanted; }},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: temp_file_test <scratch folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string path = folder + "\\ZEPTemp.prc";
  CreateDirectoryA(folder.c_str(), nullptr);

  gRealDeleteFile = reinterpret_cast<DeleteFileProc>(
      ReplaceImport("kernel32.dll", "DeleteFileA", reinterpret_cast<void*>(&DeleteThenPlant)));
  if (!Check(gRealDeleteFile != nullptr, "this program's DeleteFileA can be intercepted")) {
    return wintest::Result();
  }

  fakehost::Host host;
  host.pages.resize(1);
  host.pages[0].annotations.resize(1);
  host.pages[0].annotations[0].prc = kStreamBytes;
  fakehost::Install(&host);

  for (const Case& c : kCases) {
    const std::string what = c.what;
    Clear(path);
    gPlantAt.clear();
    if (!Check(c.plant(path), what + ": planted")) continue;
    SetErrorText("");
    int spooled = SpoolPRCStream(TheStream(), path.c_str());
    gPlantAt.clear();
    if (c.spools) {
      Check(spooled == 1, what + ": the spool succeeds (" + GetErrorText().GetString() + ")");
      CheckEqual(ReadText(path), kStreamBytes, what + ": the file holds the stream's bytes only");
    } else {
      Check(spooled == 0, what + ": the spool fails");
      CheckEqual(GetErrorText().GetString(), "Unable to create PRC file", what + ": the message");
      Check(c.leftAlone(path), what + ": is left as it was");
    }
    Check(host.streamsOpened == host.streamsClosed, what + ": every host stream opened is closed");
  }

  // A temporary folder that does not exist.
  SetErrorText("");
  const std::string missing = folder + "\\no such folder\\ZEPTemp.prc";
  Check(SpoolPRCStream(TheStream(), missing.c_str()) == 0, "a missing folder fails the spool");
  CheckEqual(GetErrorText().GetString(), "Unable to create PRC file",
             "a missing folder: the message");

  Clear(path);
  fakehost::Uninstall();
  return wintest::Result();
}
