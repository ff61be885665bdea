/* The Acrobat 3D Library's interface: the operations it exports and the data records they
 * fill. The library includes it for its definitions; callers include it and bind the
 * operations at run time.
 *
 * Status values: every operation returns an A3DStatus; 0 (A3D_SUCCESS) means success, any
 * other value is a failure whose meaning belongs to the library. Callers test only for zero.
 *
 * Records: the caller zero-fills a record, writes sizeof(record) into m_usStructSize and passes
 * it with an entity handle to the record's get operation. On success the texts, arrays and
 * handles in the record belong to the library until the caller calls the same get operation
 * with a null handle and the same record, which releases them and zero-fills the record.
 *
 * Layouts: on a 32-bit build each record has exactly the byte layout of the library's own
 * (checked below); on a 64-bit build the fields keep their order at natural alignment. Words
 * named m_reserved* belong to the library.
 */
#ifndef A3D_API_H
#define A3D_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define A3D_CALL __cdecl
#else
#define A3D_CALL
#endif

#if defined(A3D_LIBRARY_BUILDING)
#if defined(_WIN32)
#define A3D_EXPORT __declspec(dllexport)
#else
#define A3D_EXPORT __attribute__((visibility("default")))
#endif
#else
#define A3D_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t A3DInt32;
typedef uint32_t A3DUns32;
typedef uint16_t A3DUns16;
typedef double A3DDouble;
typedef int32_t A3DStatus;
typedef A3DUns32 A3DEEntityType;

#define A3D_SUCCESS 0

/* Entity handles: opaque objects owned by the library. Null means no object. */
typedef void A3DEntity;
typedef void A3DAsmModelFile;
typedef void A3DAsmProductOccurrence;
typedef void A3DAsmPartDefinition;
typedef void A3DRiRepresentationItem;
typedef void A3DTessBase;
typedef void A3DTess3D;

/* PRC type codes reported by A3DEntityGetType for tessellations. */
#define kA3DTypeTess3D 172u
#define kA3DTypeTess3DCompressed 173u
#define kA3DTypeTessFace 174u
#define kA3DTypeTess3DWire 175u
#define kA3DTypeTessMarkup 176u

/* A3DAsmModelFileGet: 24 bytes on a 32-bit build. */
typedef struct A3DAsmModelFileData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DUns32 m_reserved1[3];                 /* 4-15 */
  A3DUns32 m_uiPOccurrencesSize;           /* 16: number of root product occurrences */
  A3DAsmProductOccurrence** m_ppPOccurrences; /* 20: that many handles */
} A3DAsmModelFileData;

/* A3DAsmProductOccurrenceGet: 76 bytes on a 32-bit build. */
typedef struct A3DAsmProductOccurrenceData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DUns32 m_uiPOccurrencesSize;           /* 4: number of child occurrences */
  A3DAsmProductOccurrence** m_ppPOccurrences; /* 8: that many child handles */
  A3DAsmPartDefinition* m_pPart;           /* 12: part definition, or null */
  A3DAsmProductOccurrence* m_pPrototype;   /* 16: prototype occurrence, or null */
  A3DAsmProductOccurrence* m_pExternalData; /* 20: external-data occurrence, or null */
  A3DUns32 m_reserved1[13];                /* 24-75 */
} A3DAsmProductOccurrenceData;

/* A3DAsmPartDefinitionGet: 104 bytes on a 32-bit build. */
typedef struct A3DAsmPartDefinitionData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DUns32 m_reserved1[19];                /* 4-79 */
  A3DUns32 m_uiRepItemsSize;               /* 80: number of representation items */
  A3DRiRepresentationItem** m_ppRepItems;  /* 84: that many handles */
  A3DUns32 m_reserved2[4];                 /* 88-103 */
} A3DAsmPartDefinitionData;

/* A3DRiRepresentationItemGet: 12 bytes on a 32-bit build. */
typedef struct A3DRiRepresentationItemData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DTessBase* m_pTessBase;                /* 4: tessellation of the item, or null */
  A3DUns32 m_reserved1;                    /* 8 */
} A3DRiRepresentationItemData;

/* A3DTessBaseGet: 12 bytes on a 32-bit build. */
typedef struct A3DTessBaseData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DUns32 m_uiCoordSize;                  /* 4: number of coordinate values, three per point */
  A3DDouble* m_pdCoords;                   /* 8: x, y, z of each point in turn */
} A3DTessBaseData;

/* A3DTess3DGet: 64 bytes on a 32-bit build. The triangulated index array holds, per
 * triangle corner, a normal entry and then a point entry; a point entry is the position of
 * the point's x value in the coordinate array (a multiple of 3). */
typedef struct A3DTess3DData {
  A3DUns16 m_usStructSize;                 /* 0 */
  A3DUns16 m_reserved0;                    /* 2 */
  A3DUns32 m_reserved1[5];                 /* 4-23 */
  A3DUns32 m_uiTriangulatedIndexSize;      /* 24: number of index entries */
  A3DUns32* m_puiTriangulatedIndexes;      /* 28: that many entries */
  A3DUns32 m_reserved2[8];                 /* 32-63 */
} A3DTess3DData;

#if defined(__cplusplus) && (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(sizeof(A3DAsmModelFileData) == 24, "model file record");
static_assert(offsetof(A3DAsmModelFileData, m_uiPOccurrencesSize) == 16, "model file record");
static_assert(offsetof(A3DAsmModelFileData, m_ppPOccurrences) == 20, "model file record");
static_assert(sizeof(A3DAsmProductOccurrenceData) == 76, "occurrence record");
static_assert(offsetof(A3DAsmProductOccurrenceData, m_uiPOccurrencesSize) == 4, "occurrence record");
static_assert(offsetof(A3DAsmProductOccurrenceData, m_ppPOccurrences) == 8, "occurrence record");
static_assert(offsetof(A3DAsmProductOccurrenceData, m_pPart) == 12, "occurrence record");
static_assert(offsetof(A3DAsmProductOccurrenceData, m_pPrototype) == 16, "occurrence record");
static_assert(offsetof(A3DAsmProductOccurrenceData, m_pExternalData) == 20, "occurrence record");
static_assert(sizeof(A3DAsmPartDefinitionData) == 104, "part definition record");
static_assert(offsetof(A3DAsmPartDefinitionData, m_uiRepItemsSize) == 80, "part definition record");
static_assert(offsetof(A3DAsmPartDefinitionData, m_ppRepItems) == 84, "part definition record");
static_assert(sizeof(A3DRiRepresentationItemData) == 12, "representation item record");
static_assert(offsetof(A3DRiRepresentationItemData, m_pTessBase) == 4, "representation item record");
static_assert(sizeof(A3DTessBaseData) == 12, "tessellation record");
static_assert(offsetof(A3DTessBaseData, m_uiCoordSize) == 4, "tessellation record");
static_assert(offsetof(A3DTessBaseData, m_pdCoords) == 8, "tessellation record");
static_assert(sizeof(A3DTess3DData) == 64, "3D tessellation record");
static_assert(offsetof(A3DTess3DData, m_uiTriangulatedIndexSize) == 24, "3D tessellation record");
static_assert(offsetof(A3DTess3DData, m_puiTriangulatedIndexes) == 28, "3D tessellation record");
#endif

/* The twelve operations. Function-pointer types are named PF<operation>. */
#define A3D_DECLARE(ret, name, args) \
  typedef ret(A3D_CALL* PF##name) args;       \
  A3D_EXPORT ret A3D_CALL name args;

/* Writes the library's version; status ignored by callers. */
A3D_DECLARE(A3DStatus, A3DDllGetVersion, (A3DInt32* piMajorVersion, A3DInt32* piMinorVersion))
/* Initialises the library for the version pair it reported. */
A3D_DECLARE(A3DStatus, A3DDllInitialize, (A3DInt32 iMajorVersion, A3DInt32 iMinorVersion))
A3D_DECLARE(A3DStatus, A3DDllTerminate, (void))
/* Loads a PRC file; on success *ppModelFile is a model the caller deletes. pLoadParameters
 * may be null (library defaults). */
A3D_DECLARE(A3DStatus, A3DAsmModelFileLoadFromFile,
                    (const char* pcFileName, const void* pLoadParameters, A3DAsmModelFile** ppModelFile))
A3D_DECLARE(A3DStatus, A3DAsmModelFileDelete, (A3DAsmModelFile* pModelFile))
A3D_DECLARE(A3DStatus, A3DAsmModelFileGet, (const A3DAsmModelFile* pModelFile, A3DAsmModelFileData* pData))
A3D_DECLARE(A3DStatus, A3DAsmProductOccurrenceGet,
                    (const A3DAsmProductOccurrence* pOccurrence, A3DAsmProductOccurrenceData* pData))
A3D_DECLARE(A3DStatus, A3DAsmPartDefinitionGet,
                    (const A3DAsmPartDefinition* pPart, A3DAsmPartDefinitionData* pData))
A3D_DECLARE(A3DStatus, A3DRiRepresentationItemGet,
                    (const A3DRiRepresentationItem* pItem, A3DRiRepresentationItemData* pData))
A3D_DECLARE(A3DStatus, A3DTessBaseGet, (const A3DTessBase* pTess, A3DTessBaseData* pData))
/* Writes the PRC type code of an entity (172: 3D tessellation). */
A3D_DECLARE(A3DStatus, A3DEntityGetType, (const A3DEntity* pEntity, A3DEEntityType* peType))
A3D_DECLARE(A3DStatus, A3DTess3DGet, (const A3DTess3D* pTess, A3DTess3DData* pData))

#undef A3D_DECLARE

#ifdef __cplusplus
}
#endif

#endif /* A3D_API_H */
