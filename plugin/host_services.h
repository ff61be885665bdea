// The host's services as the plug-in sees them: the host's interface (its types, its function
// tables and the calls through them) and every table the plug-in holds, with the version at
// which each was found. Setup (handshake.cpp) imports all thirteen tables; the reading pass and
// the commands call through the first five, which the host's interface declares.
#pragma once

#include <host_api.h>

// The tables the plug-in imports at setup without calling them.
extern HFT gPDFEditWriteHFT;
extern HFT gPDFEditReadHFT;
extern HFT gPDSysFontHFT;
extern HFT gPagePDEContentHFT;
extern HFT gPDSWriteHFT;
extern HFT gPDSReadHFT;
extern HFT gWinHFT;
extern HFT gASExtraHFT;

// The version at which each table was found (0: not found).
extern ASVersion gCoreVersion;
extern ASVersion gAcroSupportVersion;
extern ASVersion gCosVersion;
extern ASVersion gPDModelVersion;
extern ASVersion gAcroViewVersion;
extern ASVersion gPDFEditWriteVersion;
extern ASVersion gPDFEditReadVersion;
extern ASVersion gPDSysFontVersion;
extern ASVersion gPagePDEContentVersion;
extern ASVersion gPDSWriteVersion;
extern ASVersion gPDSReadVersion;
extern ASVersion gWinVersion;
extern ASVersion gASExtraVersion;
