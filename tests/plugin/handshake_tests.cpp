// The entry and the handshake, driven directly against test-local host tables: the answered
// handshake version, the table requests setup makes (order, versions, fallback walks), what it
// keeps, and the handshake record.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin/commands.h"
#include "plugin/handshake.h"
#include "test_host.h"

namespace {

using testhost::TheHost;

// The same distinct handle value the setup record hands in; stored and callback extensions are
// compared against it.
ASExtension const kExtension = reinterpret_cast<ASExtension>(0x5e7);

// Every table slot, found version and handle as at module load.
void ClearPlugInState() {
  // The tables and found versions are gathered as pointers, so one loop each resets all thirteen
  // slots.
  HFT* tables[] = {&gCoreHFT,        &gAcroSupportHFT, &gCosHFT,           &gPDModelHFT,
                   &gAcroViewHFT,    &gPDFEditWriteHFT, &gPDFEditReadHFT,  &gPDSysFontHFT,
                   &gPagePDEContentHFT, &gPDSWriteHFT, &gPDSReadHFT,       &gWinHFT,
                   &gASExtraHFT};
  ASVersion* versions[] = {&gCoreVersion,        &gAcroSupportVersion, &gCosVersion,
                           &gPDModelVersion,     &gAcroViewVersion,    &gPDFEditWriteVersion,
                           &gPDFEditReadVersion, &gPDSysFontVersion,   &gPagePDEContentVersion,
                           &gPDSWriteVersion,    &gPDSReadVersion,     &gWinVersion,
                           &gASExtraVersion};
  for (HFT* table : tables) *table = nullptr;
  for (ASVersion* version : versions) *version = 0;
  // The handle and instance are cleared so checks that setup or the entry set them cannot pass on
  // leftovers from an earlier test.
  gExtensionHandle = nullptr;
  gModuleInstance = nullptr;
}

class HandshakeTest : public ::testing::Test {
 protected:
  // Each test starts with a reset host and plug-in globals as at module load.
  void SetUp() override {
    testhost::Reset();
    ClearPlugInState();
  }

  // Runs setup with a well-formed record; returns its result.
  bool Setup(PlugInSetupRecord* record = nullptr) {
    // A well-formed record: version HOST_HANDSHAKE_VERSION, kExtension, the setup Core table, and
    // a null handshake callback for setup to fill.
    PlugInSetupRecord local{HOST_HANDSHAKE_VERSION, kExtension, testhost::SetupCoreTable(),
                            nullptr};
    if (record == nullptr) record = &local;
    return PlugInSetup(HOST_HANDSHAKE_VERSION, record) != 0;
  }

  // The requests made, as "Name@version".
  static std::vector<std::string> Requests() {
    // Versions are printed in hex without a prefix, so a request for Cos at 0x60000 reads
    // "Cos@60000".
    std::vector<std::string> out;
    for (const testhost::Request& r : TheHost().requests) {
      char version[16];
      std::snprintf(version, sizeof(version), "%X", r.version);
      out.push_back(r.name + "@" + version);
    }
    return out;
  }
};

// The answer is the smaller of the offered version and 0x20000: 0x30000 and 0xFFFFFFFF give
// 0x20000, 0x1FFFF and 0 pass through unchanged. The entry returns true every time and also keeps
// the start-up record's instance handle.
TEST_F(HandshakeTest, EntryAnswersTheOfferedVersionCappedAtTwoPointZero) {
  struct Case {
    ASUns32 offered;
    ASUns32 answered;
  } cases[] = {{0x20000, 0x20000}, {0x30000, 0x20000}, {0xFFFFFFFF, 0x20000},
               {0x10000, 0x10000}, {0x1FFFF, 0x1FFFF}, {0, 0}};
  for (const Case& c : cases) {
    // A sentinel, so an entry that never wrote the answer fails the comparison.
    ASUns32 answered = 0xDEAD;
    PlugInSetupProc setup = nullptr;
    PlugInStartupRecord startup{0, reinterpret_cast<HINSTANCE>(0x1234)};
    EXPECT_TRUE(PlugInMain(c.offered, &answered, &setup, &startup));
    EXPECT_EQ(answered, c.answered) << "offered 0x" << std::hex << c.offered;
    EXPECT_EQ(setup, &PlugInSetup) << "the entry must hand back the setup routine";
    EXPECT_EQ(gModuleInstance, reinterpret_cast<HINSTANCE>(0x1234))
        << "the instance handle of the start-up record was not kept";
  }
  EXPECT_TRUE(TheHost().requests.empty()) << "the entry must not call the host";
}

// Setup refuses when either the argument or the record's own version differs from
// HOST_HANDSHAKE_VERSION. A refusal asks for no table and leaves the handshake callback null.
TEST_F(HandshakeTest, SetupRefusesAnyHandshakeVersionButTwoPointZero) {
  PlugInSetupRecord record{HOST_HANDSHAKE_VERSION, kExtension, testhost::SetupCoreTable(),
                           nullptr};
  EXPECT_FALSE(PlugInSetup(0x10000, &record)) << "argument 1.0 accepted";
  EXPECT_FALSE(PlugInSetup(0x30000, &record)) << "argument 3.0 accepted";
  record.handshakeVersion = 0x10000;
  EXPECT_FALSE(PlugInSetup(HOST_HANDSHAKE_VERSION, &record)) << "record version 1.0 accepted";
  EXPECT_TRUE(TheHost().requests.empty()) << "a refused setup must not ask for tables";
  EXPECT_EQ(record.handshakeCallback, nullptr);

  // A host offering 1.0 is answered 1.0, and its setup call then fails.
  ASUns32 answered = 0;
  // The entry's cap does not turn away an old host: offering 0x10000 gets 0x10000 back, and only
  // setup then refuses it.
  PlugInSetupProc setup = nullptr;
  PlugInStartupRecord startup{0, nullptr};
  PlugInMain(0x10000, &answered, &setup, &startup);
  record.handshakeVersion = answered;
  EXPECT_FALSE(setup(answered, &record));
}

TEST_F(HandshakeTest, SetupRequestsAcroSupportThenTheTwelveTablesInOrder) {
  PlugInSetupRecord record{HOST_HANDSHAKE_VERSION, kExtension, testhost::SetupCoreTable(),
                           nullptr};
  // Order: AcroSupport at 0x60000 and again at 0x80000, then Core at 0x50000, then the remaining
  // eleven tables. PDSysFont is asked at 0x40000 and Win at 0x50000, the others at 0x60000.
  ASSERT_TRUE(Setup(&record));
  std::vector<std::string> expected = {
      "AcroSupport@60000", "AcroSupport@80000", "Core@50000",         "Cos@60000",
      "PDModel@60000",     "PDFEditWrite@60000", "PDFEditRead@60000", "PDSysFont@40000",
      "PagePDEContent@60000", "AcroView@60000",  "PDSWrite@60000",    "PDSRead@60000",
      "Win@50000",         "ASExtra@60000"};
  EXPECT_EQ(Requests(), expected);

  // Up to and including the "Core" row the setup record's table is used; afterwards the one
  // the host handed out for "Core".
  const auto& requests = TheHost().requests;
  // Requests 0 to 2 (both AcroSupport requests and Core) go through the record's Core table. From
  // Cos on they go through the table returned for Core, so gCoreHFT must be replaced as soon as
  // Core is obtained.
  for (size_t i = 0; i < requests.size(); ++i) {
    HFT expectedCore = i <= 2 ? testhost::SetupCoreTable() : testhost::TableFor("Core");
    EXPECT_EQ(requests[i].core, expectedCore) << requests[i].name << " asked through the wrong Core table";
  }

  EXPECT_EQ(gExtensionHandle, kExtension);
  EXPECT_EQ(gCoreHFT, testhost::TableFor("Core"));
  EXPECT_EQ(gAcroViewHFT, testhost::TableFor("AcroView"));
  EXPECT_EQ(gASExtraHFT, testhost::TableFor("ASExtra"));
  // Found through a host with "AcroSupport" 6.0 or later: the version the host reports.
  EXPECT_EQ(gAcroSupportVersion, 0x90000u);
  // Even tables asked at older versions record the 0x90000 the test host reports, not the version
  // requested.
  EXPECT_EQ(gPDSysFontVersion, 0x90000u);
  EXPECT_EQ(gWinVersion, 0x90000u);

  // Setup hands PlugInHandshake back in the record and has the host create it as a callback from
  // the extension handle.
  EXPECT_EQ(record.handshakeCallback, reinterpret_cast<ASCallback>(&PlugInHandshake));
  ASSERT_FALSE(TheHost().callbacks.empty());
  EXPECT_EQ(TheHost().callbacks.back().first, kExtension);
}

// With AcroSupport at 0x60000 or later, a table is first asked at its required version, and an
// answer records the version HFTGetVersion reports. On a null answer, or on an older AcroSupport,
// the code walks 0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001, skipping entries
// below the requirement and stopping at the first answer, which records the list entry. For
// example, requiring 0x40000 with only 0x40005 answered gives 0x40000 (null), then 0x50001,
// 0x50000, and 0x40005 is found.
TEST_F(HandshakeTest, TableRequestsFallBackOverOlderVersionsOnlyDownToTheRequiredOne) {
  struct Case {
    const char* what;
    ASVersion acroSupport;        // found version of "AcroSupport" before the request
    const char* name;
    ASVersion required;
    std::set<ASVersion> answered; // versions the host answers
    ASVersion reports;            // what HFTGetVersion says
    std::vector<std::string> requests;
    ASVersion found;
    bool ok;
  } cases[] = {
      {"answered at the required version on a 6.0 host: the reported version", 0x60000,
       "PDSysFont", 0x40000, {0x40000}, 0x40007, {"PDSysFont@40000"}, 0x40007, true},
      {"null at 4.0 on a 6.0 host: the walk stops at the first answer", 0x60000, "PDSysFont",
       0x40000, {0x40005}, 0x40005,
       {"PDSysFont@40000", "PDSysFont@50001", "PDSysFont@50000", "PDSysFont@40005"}, 0x40005,
       true},
      {"never answered: the walk ends before 2.3", 0x60000, "PDSysFont", 0x40000, {}, 0,
       {"PDSysFont@40000", "PDSysFont@50001", "PDSysFont@50000", "PDSysFont@40005",
        "PDSysFont@40000"},
       0, false},
      {"AcroSupport below 6.0: only the walk, which records the list entry", 0x50000,
       "PDSysFont", 0x40000, {0x40000}, 0x40009,
       {"PDSysFont@50001", "PDSysFont@50000", "PDSysFont@40005", "PDSysFont@40000"}, 0x40000,
       true},
      {"null at 6.0: nothing in the list is that new", 0x60000, "Cos", 0x60000, {0x50001}, 0x50001,
       {"Cos@60000"}, 0, false},
      {"no AcroSupport at all and 6.0 required: nothing asked", 0, "Cos", 0x60000, {0x60000},
       0x60000, {}, 0, false},
      {"a 2.1 requirement walks the whole list", 0, "Win", 0x20001, {0x20001}, 0x20001,
       {"Win@50001", "Win@50000", "Win@40005", "Win@40000", "Win@20003", "Win@20002",
        "Win@20001"},
       0x20001, true},
  };
  for (const Case& c : cases) {
    testhost::Reset();
    testhost::OfferExactly(c.name, c.answered, c.reports);
    gCoreHFT = testhost::SetupCoreTable();
    gAcroSupportHFT = testhost::TableFor("AcroSupport");
    gAcroSupportVersion = c.acroSupport;
    // Both outputs start as non-zero junk (table aims at found only to be non-null), so a failure
    // must visibly write 0 and null.
    ASVersion found = 0xABCD;
    HFT table = reinterpret_cast<HFT>(&found);
    bool ok = RequestHostTable(c.name, c.required, &found, &table) != 0;
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(table, c.ok ? testhost::TableFor(c.name) : nullptr) << c.what;
    EXPECT_EQ(Requests(), c.requests) << c.what;
  }
}

// Setup stops at the first table it cannot obtain. AcroSupport counts only when reported at
// 0x60000 or later, so a host reporting 0x50000 fails after one request. Cos offered only up to
// 0x50000 fails at once, since no list entry reaches 0x60000.
TEST_F(HandshakeTest, SetupFailsWhenATableCannotBeHadAndAsksForNothingAfterIt) {
  struct Case {
    const char* what;
    void (*arrange)();
    std::vector<std::string> requests;
  } cases[] = {
      {"AcroSupport only 5.0", [] { testhost::OfferUpTo("AcroSupport", 0x50000); },
       {"AcroSupport@60000"}},
      {"AcroSupport given at 6.0 but reporting 5.0",
       [] { testhost::OfferExactly("AcroSupport", {0x60000}, 0x50000); }, {"AcroSupport@60000"}},
      {"no AcroSupport", [] { testhost::Withdraw("AcroSupport"); }, {"AcroSupport@60000"}},
      {"Cos missing at 6.0", [] { testhost::OfferUpTo("Cos", 0x50000); },
       {"AcroSupport@60000", "AcroSupport@80000", "Core@50000", "Cos@60000"}},
      {"PDSWrite missing", [] { testhost::Withdraw("PDSWrite"); },
       {"AcroSupport@60000", "AcroSupport@80000", "Core@50000", "Cos@60000", "PDModel@60000",
        "PDFEditWrite@60000", "PDFEditRead@60000", "PDSysFont@40000", "PagePDEContent@60000",
        "AcroView@60000", "PDSWrite@60000"}},
  };
  for (const Case& c : cases) {
    testhost::Reset();
    ClearPlugInState();
    c.arrange();
    PlugInSetupRecord record{HOST_HANDSHAKE_VERSION, kExtension, testhost::SetupCoreTable(),
                             nullptr};
    EXPECT_FALSE(Setup(&record)) << c.what;
    EXPECT_EQ(Requests(), c.requests) << c.what;
    EXPECT_EQ(record.handshakeCallback, nullptr) << c.what << ": handshake routine handed over";
  }
  // After the PDSWrite failure, the tables before it stay and the failed slot holds null and 0.
  EXPECT_EQ(gAcroViewHFT, testhost::TableFor("AcroView"));
  EXPECT_EQ(gPDSWriteHFT, nullptr);
  EXPECT_EQ(gPDSWriteVersion, 0u);
  // Win comes after PDSWrite and was never requested, so its slot stays as ClearPlugInState left
  // it.
  EXPECT_EQ(gWinHFT, nullptr);
}

TEST_F(HandshakeTest, HandshakeNamesTheExtensionAndRegistersTheFourCallbacksInOrder) {
  ASSERT_TRUE(Setup());
  // Callbacks made by setup are cleared so only the handshake's are counted.
  TheHost().callbacks.clear();

  // A zeroed record, so a refused handshake can be seen to have left the name at ASAtomNull and
  // the init callback null.
  PlugInHandshakeRecord record{};
  // Sentinels in version and reserved show that an accepted handshake writes neither field.
  record.version = 0x12345;
  record.reserved = 0x7777;
  EXPECT_FALSE(PlugInHandshake(0x10000, &record));
  EXPECT_EQ(record.extensionName, ASAtomNull) << "a refused handshake wrote the record";
  EXPECT_EQ(record.initCallback, nullptr);

  ASSERT_TRUE(PlugInHandshake(HOST_HANDSHAKE_VERSION, &record));
  EXPECT_EQ(testhost::AtomText(record.extensionName), "AcroSDK:Tessiva");
  EXPECT_EQ(record.reserved, 0x7777) << "bytes 4-5 of the record must not be touched";
  EXPECT_EQ(record.version, 0x12345u);
  EXPECT_EQ(record.exportTablesCallback, reinterpret_cast<ASCallback>(&PlugInExportTables));
  EXPECT_EQ(record.importReplaceRegisterCallback,
            reinterpret_cast<ASCallback>(&PlugInImportReplaceRegister));
  EXPECT_EQ(record.initCallback, reinterpret_cast<ASCallback>(&PlugInInit));
  EXPECT_EQ(record.unloadCallback, reinterpret_cast<ASCallback>(&PlugInUnload));
  const auto& callbacks = TheHost().callbacks;
  // Exactly four callbacks, created from kExtension in the order export tables,
  // import/replace/register, init, unload, matching the pointers placed in the record.
  ASSERT_EQ(callbacks.size(), 4u);
  std::vector<void*> order;
  for (const auto& [extension, proc] : callbacks) {
    EXPECT_EQ(extension, kExtension);
    order.push_back(proc);
  }
  EXPECT_EQ(order, (std::vector<void*>{reinterpret_cast<void*>(&PlugInExportTables),
                                       reinterpret_cast<void*>(&PlugInImportReplaceRegister),
                                       reinterpret_cast<void*>(&PlugInInit),
                                       reinterpret_cast<void*>(&PlugInUnload)}));

  // The three lifecycle routines other than init must return true without any host call.
  TheHost().calls.clear();
  EXPECT_TRUE(PlugInExportTables());
  EXPECT_TRUE(PlugInImportReplaceRegister());
  EXPECT_TRUE(PlugInUnload());
  EXPECT_TRUE(TheHost().calls.empty()) << "a lifecycle routine that does nothing called the host";
}

}  // namespace
