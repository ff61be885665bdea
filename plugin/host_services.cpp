/*
 * Storage for the thirteen host function tables and the version at which each was found. All start
 * null or 0 until setup's table requests fill them, so a zero version still means the table was
 * never obtained.
 */
#include "plugin/host_services.h"

HFT gCoreHFT = nullptr;
HFT gAcroSupportHFT = nullptr;
HFT gCosHFT = nullptr;
HFT gPDModelHFT = nullptr;
HFT gAcroViewHFT = nullptr;
HFT gPDFEditWriteHFT = nullptr;
HFT gPDFEditReadHFT = nullptr;
HFT gPDSysFontHFT = nullptr;
HFT gPagePDEContentHFT = nullptr;
HFT gPDSWriteHFT = nullptr;
HFT gPDSReadHFT = nullptr;
HFT gWinHFT = nullptr;
HFT gASExtraHFT = nullptr;

// RequestHostTable writes these versions, storing 0 when no table was obtained.
ASVersion gCoreVersion = 0;
ASVersion gAcroSupportVersion = 0;
ASVersion gCosVersion = 0;
ASVersion gPDModelVersion = 0;
ASVersion gAcroViewVersion = 0;
ASVersion gPDFEditWriteVersion = 0;
ASVersion gPDFEditReadVersion = 0;
ASVersion gPDSysFontVersion = 0;
ASVersion gPagePDEContentVersion = 0;
ASVersion gPDSWriteVersion = 0;
ASVersion gPDSReadVersion = 0;
ASVersion gWinVersion = 0;
ASVersion gASExtraVersion = 0;
