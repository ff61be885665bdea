/*
 * Answers the host's loading sequence and fills the module's globals. PlugInMain records the
 * module instance, agrees on a handshake version and hands back PlugInSetup; PlugInSetup checks
 * that version, stores the extension handle and core table, then requests each host table it needs
 * and fails as soon as one cannot be had; on success it hands back PlugInHandshake.
 * PlugInHandshake names the extension and hands back the remaining callbacks, among them
 * PlugInInit from commands.cpp. The module's static objects are all defined here so that their
 * construction order is fixed.
 */
#include "plugin/handshake.h"

#include <afxwin.h>

#include "common/error_text.h"
#include "plugin/commands.h"

// The application object: carries no state and overrides nothing.
class CTessivaApp : public CWinApp {
 public:
  // No application name is passed to CWinApp.
  CTessivaApp() : CWinApp(nullptr) {}
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTessivaApp, CWinApp)
END_MESSAGE_MAP()

// The module's static objects, constructed at load in this order and destroyed at unload in
// the reverse order. They live in this one file so that the order is fixed.
CTessivaApp theApp;
// Indexed by HostProductIndex, so the order of the two names must match its results.
const CString gHostProductNames[2] = {"Acrobat ????", "Acrobat 9"};
CString gErrorText;

// Set by PlugInMain from the startup record; LoadBitmapA later resolves it through the loader's
// module list.
HINSTANCE gModuleInstance = nullptr;
ASExtension gExtensionHandle = nullptr;

namespace {

// One row of the list of tables that setup requests; setup fails when one is missing.
struct HostTableRequest {
  // Host table name, turned into an atom by RequestHostTable.
  const char* name;
  ASVersion requestedVersion;
  // The global that receives the version granted; 0 when the request fails.
  ASVersion* foundVersion;
  // The global that receives the table handle.
  HFT* table;
};

// Versions tried, newest first, when the host cannot answer a request at its own version.
const ASVersion kFallbackVersions[] = {0x50001, 0x50000, 0x40005, 0x40000,
                                       0x20003, 0x20002, 0x20001};

}  // namespace

extern "C" ASBool PlugInMain(ASUns32 offeredVersion, ASUns32* answeredVersion,
                             PlugInSetupProc* setupProc, PlugInStartupRecord* startup) {
  // Stored before anything else, since later resource lookups for the module go through this
  // handle.
  gModuleInstance = startup->instance;
  *answeredVersion =
      offeredVersion >= HOST_HANDSHAKE_VERSION ? HOST_HANDSHAKE_VERSION : offeredVersion;
  *setupProc = PlugInSetup;
  return kASTrue;
}

ASBool RequestHostTable(const char* name, ASVersion requiredVersion, ASVersion* foundVersion,
                        HFT* table) {
  ASAtom atom = ASAtomFromString(name);
  // Stays at HFT_ERROR_NO_VERSION unless the direct request below succeeds and reports a version.
  ASVersion found = HFT_ERROR_NO_VERSION;
  HFT got = nullptr;

  // A host with "AcroSupport" 6.0 or later can say which version it gave.
  if (gAcroSupportVersion >= 0x60000u) {
    // Asked at the required version; the table's own version is then read back.
    got = ASExtensionMgrGetHFT(atom, requiredVersion);
    if (got != nullptr) found = HFTGetVersion(got);
  }

  if (found == HFT_ERROR_NO_VERSION) {
    size_t stop = 0;
    const size_t count = sizeof(kFallbackVersions) / sizeof(kFallbackVersions[0]);
    for (; stop < count; ++stop) {
      // Fallbacks below the required version are never tried. For a required 0x40000 the loop
      // tries 0x50001, 0x50000, 0x40005 and 0x40000 and stops at 0x20003; for a required 0x60000
      // or 0x80000 it stops at once, so only the direct request above can succeed.
      if (kFallbackVersions[stop] < requiredVersion) break;
      got = ASExtensionMgrGetHFT(atom, kFallbackVersions[stop]);
      if (got != nullptr) break;
    }
    // The granted version is the fallback at which the table was obtained, or 0 when none was.
    found = (got != nullptr && stop < count) ? kFallbackVersions[stop] : 0;
  }

  *table = got;
  *foundVersion = found;
  return found != 0 ? kASTrue : kASFalse;
}

ACCB1 ASBool ACCB2 PlugInSetup(ASUns32 handshakeVersion, PlugInSetupRecord* record) {
  // PlugInMain answered with the smaller of the offered version and HOST_HANDSHAKE_VERSION, so a
  // host offering less fails here.
  if (handshakeVersion != HOST_HANDSHAKE_VERSION) return kASFalse;
  if (record->handshakeVersion != HOST_HANDSHAKE_VERSION) return kASFalse;

  gExtensionHandle = record->extension;
  gCoreHFT = record->coreHFT;
  gCoreVersion = HOST_HANDSHAKE_VERSION;

  // Probing AcroSupport at 0x60000 first records its version, which lets the request for 0x80000
  // below use the direct path; without it that request has no fallback that can succeed.
  gAcroSupportHFT = ASExtensionMgrGetHFT(ASAtomFromString("AcroSupport"), 0x60000);
  if (gAcroSupportHFT != nullptr) gAcroSupportVersion = HFTGetVersion(gAcroSupportHFT);
  if (!RequestHostTable("AcroSupport", 0x80000, &gAcroSupportVersion, &gAcroSupportHFT)) {
    return kASFalse;
  }

  const HostTableRequest requests[] = {
      {"Core", 0x50000, &gCoreVersion, &gCoreHFT},
      {"Cos", 0x60000, &gCosVersion, &gCosHFT},
      {"PDModel", 0x60000, &gPDModelVersion, &gPDModelHFT},
      {"PDFEditWrite", 0x60000, &gPDFEditWriteVersion, &gPDFEditWriteHFT},
      {"PDFEditRead", 0x60000, &gPDFEditReadVersion, &gPDFEditReadHFT},
      {"PDSysFont", 0x40000, &gPDSysFontVersion, &gPDSysFontHFT},
      {"PagePDEContent", 0x60000, &gPagePDEContentVersion, &gPagePDEContentHFT},
      {"AcroView", 0x60000, &gAcroViewVersion, &gAcroViewHFT},
      {"PDSWrite", 0x60000, &gPDSWriteVersion, &gPDSWriteHFT},
      {"PDSRead", 0x60000, &gPDSReadVersion, &gPDSReadHFT},
      {"Win", 0x50000, &gWinVersion, &gWinHFT},
      {"ASExtra", 0x60000, &gASExtraVersion, &gASExtraHFT},
  };
  // Requests run in the listed order and setup stops at the first failure, leaving later tables
  // unrequested.
  for (const HostTableRequest& request : requests) {
    if (!RequestHostTable(request.name, request.requestedVersion, request.foundVersion,
                          request.table)) {
      return kASFalse;
    }
  }

  // Only reached when every table was obtained.
  record->handshakeCallback =
      ASCallbackCreate(gExtensionHandle, reinterpret_cast<void*>(&PlugInHandshake));
  return kASTrue;
}

ACCB1 ASBool ACCB2 PlugInHandshake(ASUns32 handshakeVersion, PlugInHandshakeRecord* record) {
  if (handshakeVersion != HOST_HANDSHAKE_VERSION) return kASFalse;
  // The five callbacks below are all made with the extension handle stored by PlugInSetup.
  record->extensionName = ASAtomFromString("AcroSDK:Tessiva");
  record->exportTablesCallback =
      ASCallbackCreate(gExtensionHandle, reinterpret_cast<void*>(&PlugInExportTables));
  record->importReplaceRegisterCallback =
      ASCallbackCreate(gExtensionHandle, reinterpret_cast<void*>(&PlugInImportReplaceRegister));
  record->initCallback = ASCallbackCreate(gExtensionHandle, reinterpret_cast<void*>(&PlugInInit));
  record->unloadCallback =
      ASCallbackCreate(gExtensionHandle, reinterpret_cast<void*>(&PlugInUnload));
  return kASTrue;
}

// This callback and the two below do nothing and report success.
ACCB1 ASBool ACCB2 PlugInExportTables(void) { return kASTrue; }

ACCB1 ASBool ACCB2 PlugInImportReplaceRegister(void) { return kASTrue; }

ACCB1 ASBool ACCB2 PlugInUnload(void) { return kASTrue; }
