// The module's static objects: constructed at load in the order application object, host
// product names, error text, and destroyed at unload in the reverse order. Observed through
// the C++ runtime: every static object with a destructor is registered with __cxa_atexit
// right after it is constructed, and its destructor runs from that registration at unload.
// This program defines __cxa_atexit itself (and exports it), so the module's registrations
// come here first; they are recorded and passed on to the runtime's own.
#include <gtest/gtest.h>

#include <afxwin.h>
#include <dlfcn.h>
#include <windows.h>

#include <link.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

struct Registration {
  void (*destroy)(void*);
  void* object;
  size_t index;
};

// Reachable for the whole run, so nothing here counts as leaked.
std::vector<Registration*>* gRegistrations = nullptr;
std::vector<size_t>* gDestroyed = nullptr;

bool InPlugInModule(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
  size_t length = std::strlen(info.dli_fname);
  return length > 4 && std::strcmp(info.dli_fname + length - 4, ".api") == 0;
}

void RunRecorded(void* record) {
  auto* registration = static_cast<Registration*>(record);
  gDestroyed->push_back(registration->index);
  registration->destroy(registration->object);
}

}  // namespace

extern "C" int __cxa_atexit(void (*destroy)(void*), void* object, void* dso) {
  using Real = int (*)(void (*)(void*), void*, void*);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__cxa_atexit"));
  if (dso == nullptr || !InPlugInModule(dso)) return real(destroy, object, dso);
  if (gRegistrations == nullptr) {
    gRegistrations = new std::vector<Registration*>();
    gDestroyed = new std::vector<size_t>();
  }
  auto* registration = new Registration{destroy, object, gRegistrations->size()};
  gRegistrations->push_back(registration);
  return real(&RunRecorded, registration, dso);
}

namespace {

// The addresses of the module's symbols (its full symbol table, local ones included), as
// loaded: name -> address.
std::map<std::string, uintptr_t> ModuleSymbols(HMODULE module) {
  std::map<std::string, uintptr_t> symbols;
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) return symbols;
  std::string command = std::string(TESSIVA_NM) + " --defined-only '" + TESSIVA_PLUGIN_FILE + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof(line), pipe) != nullptr) {
    unsigned long long value = 0;
    char type = 0;
    char name[4000];
    if (std::sscanf(line, "%llx %c %3999s", &value, &type, name) == 3) {
      symbols[name] = map->l_addr + static_cast<uintptr_t>(value);
    }
  }
  ::pclose(pipe);
  return symbols;
}

std::string SymbolAt(const std::map<std::string, uintptr_t>& symbols, const void* address) {
  for (const auto& [name, value] : symbols) {
    if (value == reinterpret_cast<uintptr_t>(address)) return name;
  }
  return std::string();
}

TEST(ModuleStatics, ConstructedAppNamesErrorTextAndDestroyedInReverse) {
  HMODULE module = LoadLibraryExA(TESSIVA_PLUGIN_FILE, nullptr, 0);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(gRegistrations, nullptr) << "the module registered no static object";
  const std::vector<Registration*>& registered = *gRegistrations;

  std::map<std::string, uintptr_t> symbols = ModuleSymbols(module);
  ASSERT_TRUE(symbols.count("theApp") && symbols.count("gErrorText"))
      << "the module's symbol table does not name theApp and gErrorText";
  size_t app = registered.size();
  for (size_t i = 0; i < registered.size(); ++i) {
    if (reinterpret_cast<uintptr_t>(registered[i]->object) == symbols["theApp"]) app = i;
  }
  ASSERT_LT(app, registered.size()) << "no CTessivaApp object was constructed at load";
  ASSERT_LT(app + 2, registered.size()) << "fewer than two static objects after the application";
  // Next the two product names, an array (destroyed by one routine of the compiler's, with
  // no object), and then the error text.
  EXPECT_EQ(registered[app + 1]->object, nullptr)
      << "the host product names were not constructed right after the application object";
  EXPECT_EQ(SymbolAt(symbols, reinterpret_cast<const void*>(registered[app + 1]->destroy))
                .rfind("__tcf_", 0),
            0u)
      << "the registration after the application object does not destroy an array";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(registered[app + 2]->object), symbols["gErrorText"])
      << "the error text was not constructed right after the host product names";
  EXPECT_TRUE(static_cast<const CString*>(registered[app + 2]->object)->IsEmpty());

  // The application object: no name, and an empty message map on top of CWinApp's.
  const CWinApp* application = static_cast<const CWinApp*>(registered[app]->object);
  EXPECT_TRUE(application->AppName().IsEmpty());
  const AFX_MSGMAP* map = application->GetMessageMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->lpEntries[0].nSig, AfxSig_end) << "the message map has entries";
  ASSERT_NE(map->pfnGetBaseMap, nullptr) << "the message map has no base";
  const AFX_MSGMAP* base = map->pfnGetBaseMap();
  EXPECT_NE(base, map);
  EXPECT_EQ(base->pfnGetBaseMap, nullptr) << "the base map is not CWinApp's";

  ASSERT_TRUE(FreeLibrary(module));
  const std::vector<size_t>& destroyed = *gDestroyed;
  std::vector<size_t> ours;
  for (size_t index : destroyed) {
    if (index >= app && index <= app + 2) ours.push_back(index);
  }
  EXPECT_EQ(ours, (std::vector<size_t>{app + 2, app + 1, app}))
      << "at unload the static objects were not destroyed in reverse order of construction";
}

}  // namespace
