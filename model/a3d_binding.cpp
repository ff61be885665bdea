/*
 * Binds the 3D library's operations by name into one table of entry points, which the rest of the
 * program reaches by index. LoadA3DLibrary loads the library, fills the table through
 * BindA3DFunctions and refuses a library that lacks any operation a reading pass calls.
 * InitializeA3DLibrary then checks the version and initializes the library, and
 * TerminateA3DLibrary and UnloadA3DLibrary close it down in that order. Each failure records its
 * reason with SetErrorText and returns null or 0.
 */
#include "model/a3d_binding.h"

#include "common/error_text.h"

#if defined(_WIN32)
#include <string>
#endif

// One entry point per A3DFunctionIndex. A slot holds null where the loaded library exports no
// function of that name.
FARPROC gA3DFunctions[kA3DFunctionCount];

// Position i names the operation for index i: BindA3DFunctions looks up name i into slot i, and
// the refusal message prints name i. The order of this list must therefore follow the order of
// A3DFunctionIndex.
const char* const kA3DFunctionNames[kA3DFunctionCount] = {
    "A3DXXXGet", "A3DXXXCreate", "A3DDllInitialize", "A3DDllTerminate", "A3DDllGetVersion",
    "A3DDllSetOutputFunctions", "A3DDllSetProgressFunctions", "A3DDllSetAllocationFunctions",
    "A3DEntityGetType", "A3DEntityIsBaseWithGraphicsType", "A3DEntityIsBaseType",
    "A3DDllActivateXMLTrace", "A3DMiscGeneralTransformationGet",
    "A3DMiscGeneralTransformationCreate", "A3DMiscCartesianTransformationGet",
    "A3DMiscCartesianTransformationCreate", "A3DMiscEntityReferenceGet",
    "A3DMiscEntityReferenceCreate", "A3DMiscEntityReferenceSet", "A3DMiscReferenceOnTopologyGet",
    "A3DMiscReferenceOnTopologyCreate", "A3DMiscUTF8ToUnicode", "A3DMiscUnicodeToUTF8",
    "A3DCrvNurbsGet", "A3DCrvNurbsCreate", "A3DCrvBaseGetAsNurbs", "A3DCrvLineGet",
    "A3DCrvLineCreate", "A3DCrvCircleGet", "A3DCrvCircleCreate", "A3DCrvEllipseGet",
    "A3DCrvEllipseCreate", "A3DCrvParabolaGet", "A3DCrvParabolaCreate", "A3DCrvHyperbolaGet",
    "A3DCrvHyperbolaCreate", "A3DCrvPolyLineGet", "A3DCrvPolyLineCreate", "A3DCrvCompositeGet",
    "A3DCrvCompositeCreate", "A3DCrvEquationGet", "A3DCrvEquationCreate", "A3DCrvTransformGet",
    "A3DCrvTransformCreate", "A3DCrvOnSurfGet", "A3DCrvOnSurfCreate", "A3DCrvOffsetGet",
    "A3DCrvOffsetCreate", "A3DCrvHelixGet", "A3DCrvHelixCreate", "A3DCrvIntersectionGet",
    "A3DCrvIntersectionCreate", "A3DCrvBlend02BoundaryGet", "A3DCrvBlend02BoundaryCreate",
    "A3DSurfNurbsGet", "A3DSurfNurbsCreate", "A3DSurfBaseGetAsNurbs", "A3DSurfSphereGet",
    "A3DSurfSphereCreate", "A3DSurfCylinderGet", "A3DSurfCylinderCreate", "A3DSurfTorusGet",
    "A3DSurfTorusCreate", "A3DSurfRevolutionGet", "A3DSurfRevolutionCreate", "A3DSurfExtrusionGet",
    "A3DSurfExtrusionCreate", "A3DSurfOffsetGet", "A3DSurfOffsetCreate", "A3DSurfPlaneGet",
    "A3DSurfPlaneCreate", "A3DSurfBlend01Get", "A3DSurfBlend01Create", "A3DSurfBlend02Get",
    "A3DSurfBlend02Create", "A3DSurfBlend03Get", "A3DSurfBlend03Create", "A3DSurfConeGet",
    "A3DSurfConeCreate", "A3DSurfCylindricalGet", "A3DSurfCylindricalCreate", "A3DSurfRuledGet",
    "A3DSurfRuledCreate", "A3DSurfPipeGet", "A3DSurfPipeCreate", "A3DSurfTransformGet",
    "A3DSurfTransformCreate", "A3DSurfFromCurvesGet", "A3DSurfFromCurvesCreate", "A3DTessBaseGet",
    "A3DTessBaseSet", "A3DTess3DGet", "A3DTess3DCreate", "A3DTess3DWireGet", "A3DTess3DWireCreate",
    "A3DTessMarkupGet", "A3DTessMarkupCreate", "A3DGraphicsGet", "A3DGraphicsCreate",
    "A3DGlobalGetGraphStyleData", "A3DGlobalInsertGraphStyle", "A3DGlobalGetGraphRgbColorData",
    "A3DGlobalInsertGraphRgbColor", "A3DGlobalGetGraphLinePatternData",
    "A3DGlobalInsertGraphLinePattern", "A3DGlobalGetGraphMaterialData",
    "A3DGlobalInsertGraphMaterial", "A3DGlobalGetGraphPictureData", "A3DGlobalInsertGraphPicture",
    "A3DGlobalGetGraphDottingPatternData", "A3DGlobalInsertGraphDottingPattern",
    "A3DGlobalGetGraphHatchingPatternData", "A3DGlobalInsertGraphHatchingPattern",
    "A3DGlobalGetGraphSolidPatternData", "A3DGlobalInsertGraphSolidPattern",
    "A3DGlobalGetGraphVPicturePatternData", "A3DGlobalInsertGraphVPicturePattern",
    "A3DGraphCameraGet", "A3DGraphCameraCreate", "A3DGraphAmbientLightGet",
    "A3DGraphAmbientLightCreate", "A3DGraphPointLightGet", "A3DGraphPointLightCreate",
    "A3DGraphSpotLightGet", "A3DGraphSpotLightCreate", "A3DGraphDirectionalLightGet",
    "A3DGraphDirectionalLightCreate", "A3DGraphSceneDisplayParametersGet",
    "A3DGraphSceneDisplayParametersCreate", "A3DMiscCascadedAttributesCreate",
    "A3DMiscCascadedAttributesDelete", "A3DMiscCascadedAttributesGet",
    "A3DMiscCascadedAttributesPush", "A3DMiscCascadedAttributesPushTessFace",
    "A3DAsmModelFileLoadFromFile", "A3DAsmModelFileWriteToFile", "A3DAsmModelFileGet",
    "A3DAsmModelFileCreate", "A3DAsmModelFileDelete", "A3DAsmProductOccurrenceGet",
    "A3DAsmProductOccurrenceCreate", "A3DAsmProductOccurrenceSetProductPrototype",
    "A3DAsmPartDefinitionGet", "A3DAsmPartDefinitionCreate", "A3DAsmFilterGet",
    "A3DAsmFilterCreate", "A3DRiRepresentationItemGet", "A3DRiRepresentationItemSet", "A3DRiSetGet",
    "A3DRiSetCreate", "A3DRiPointSetGet", "A3DRiPointSetCreate", "A3DRiDirectionGet",
    "A3DRiDirectionCreate", "A3DRiCoordinateSystemGet", "A3DRiCoordinateSystemCreate",
    "A3DRiCurveGet", "A3DRiCurveCreate", "A3DRiPlaneGet", "A3DRiPlaneCreate", "A3DRiBrepModelGet",
    "A3DRiBrepModelCreate", "A3DRiPolyBrepModelGet", "A3DRiPolyBrepModelCreate", "A3DRiPolyWireGet",
    "A3DRiPolyWireCreate", "A3DRootBaseGet", "A3DRootBaseSet", "A3DRootBaseWithGraphicsGet",
    "A3DRootBaseWithGraphicsSet", "A3DMiscAttributeGet", "A3DMiscAttributeCreate", "A3DTopoBodyGet",
    "A3DTopoBodySet", "A3DTopoContextGet", "A3DTopoContextCreate", "A3DTopoSingleWireBodyGet",
    "A3DTopoSingleWireBodyCreate", "A3DTopoBrepDataGet", "A3DTopoBrepDataCreate",
    "A3DTopoConnexGet", "A3DTopoConnexCreate", "A3DTopoShellGet", "A3DTopoShellCreate",
    "A3DTopoFaceGet", "A3DTopoFaceCreate", "A3DTopoLoopGet", "A3DTopoLoopCreate",
    "A3DTopoCoEdgeGet", "A3DTopoCoEdgeCreate", "A3DTopoCoEdgeSetNeighbour", "A3DTopoEdgeGet",
    "A3DTopoEdgeCreate", "A3DTopoWireEdgeGet", "A3DTopoWireEdgeCreate", "A3DTopoUniqueVertexGet",
    "A3DTopoUniqueVertexCreate", "A3DTopoMultipleVertexGet", "A3DTopoMultipleVertexCreate",
};

namespace {

// The operations a reading pass calls; none of them may be left unbound.
const A3DFunctionIndex kRequiredFunctions[] = {
    kA3DDllGetVersion,          kA3DDllInitialize,          kA3DDllTerminate,
    kA3DAsmModelFileLoadFromFile, kA3DAsmModelFileDelete,   kA3DAsmModelFileGet,
    kA3DAsmProductOccurrenceGet, kA3DAsmPartDefinitionGet,  kA3DRiRepresentationItemGet,
    kA3DTessBaseGet,            kA3DEntityGetType,          kA3DTess3DGet,
};

}  // namespace

// Returns the loaded module with every slot bound, or null with the error text set. A module that
// lacks a required operation is freed again before null is returned.
HMODULE LoadA3DLibrary() {
#if defined(_WIN32)
  // By its full path in the host application's folder. Windows' search for a bare name also
  // looks in the current directory, where a library planted beside a document would be found.
  HMODULE module = nullptr;
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns MAX_PATH when it had to cut the path. Taking 0 characters then
  // leaves the string empty, find_last_of finds nothing, and the load fails with the error text
  // instead of using a wrong folder.
  std::string libraryPath(path, length < MAX_PATH ? length : 0);  // MAX_PATH: the path was cut
  size_t separator = libraryPath.find_last_of("\\/");
  if (separator != std::string::npos) {
    // Keeps everything up to and including the last separator. For example, "C:\App\host.exe"
    // becomes "C:\App\A3DLIB.dll".
    libraryPath.replace(separator + 1, std::string::npos, "A3DLIB.dll");
    module = LoadLibraryExA(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
#else
  // Here the bare name is handed to the loader as it stands.
  HMODULE module = LoadLibraryExA("A3DLIB.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
#endif
  if (module == nullptr) {
    SetErrorText("Unable to load Acrobat 3D Library (A3DLIB.DLL)");
    return nullptr;
  }
  // Binding comes before the check, because the check reads the slots that the binding fills.
  BindA3DFunctions(module);
  // Calling an empty entry would jump to null: refuse the library here instead.
  for (A3DFunctionIndex index : kRequiredFunctions) {
    if (gA3DFunctions[index] == nullptr) {
      CString message;
      message.Format("Incompatible Acrobat 3D Library [Missing %s]", kA3DFunctionNames[index]);
      SetErrorText(message);
      UnloadA3DLibrary(module);
      return nullptr;
    }
  }
  return module;
}

// Writes every slot, including a null for each name the module does not export. A second binding
// therefore leaves no address from an earlier module.
void BindA3DFunctions(HMODULE module) {
  for (int i = 0; i < kA3DFunctionCount; ++i) {
    gA3DFunctions[i] = GetProcAddress(module, kA3DFunctionNames[i]);
  }
}

int InitializeA3DLibrary() {
  A3DInt32 major = 0;
  A3DInt32 minor = 0;
  // Only major version 2 is accepted, and any minor version from 0 up. For example, 3.0 is refused
  // as an invalid major version, and 2.5 is passed on to A3DDllInitialize as it is. The call needs
  // no check for a null slot here, because kA3DDllGetVersion is one of the required operations.
  A3DCall<PFA3DDllGetVersion>(kA3DDllGetVersion)(&major, &minor);
  if (major != 2) {
    SetErrorText("Incompatible Acrobat 3D Library [Invalid major version]");
    return 0;
  }
  if (minor < 0) {
    SetErrorText("Incompatible Acrobat 3D Library [Invalid minor version]");
    return 0;
  }
  // Returns 1 only when the library reports A3D_SUCCESS; any other result gives 0 and the error
  // text.
  if (A3DCall<PFA3DDllInitialize>(kA3DDllInitialize)(major, minor) != A3D_SUCCESS) {
    SetErrorText("Unable to initialize the Acrobat 3D Library");
    return 0;
  }
  return 1;
}

// The library's termination result is not looked at. The slot is required, so a module from
// LoadA3DLibrary always has it bound.
void TerminateA3DLibrary() { A3DCall<PFA3DDllTerminate>(kA3DDllTerminate)(); }

// Frees the module that LoadA3DLibrary returned. It also serves the refusal path inside
// LoadA3DLibrary.
void UnloadA3DLibrary(HMODULE module) { FreeLibrary(module); }
