// The CortiLoom ZR host API as the plug-in sees it: the records that the
// plug-in hands to the host, and the one list of the 190 host functions with
// their signatures, in binding order.
//
// Both sides use this header: the plug-in declares a function pointer per
// entry (CLZRAccess.h), and a host, or a stand-in for one, defines a function
// per entry. It declares no names of its own beyond the records, the buffer
// capacity and the list macros, so a host can include it beside its own
// definitions.
//
// Records are little-endian and of fixed size. The host defines what each
// field means; the comments say only what the plug-in does with it. Everything
// between the named fields is the host's and is left as the plug-in found it
// (zero: the plug-in zero-initialises every record it obtains).
#pragma once

#include <climits>
#include <cstddef>

// Capacity in bytes, terminator included, of every character buffer that the
// plug-in hands the host to fill (script parameters, file dialog paths). The
// host is told no size, so it is as large as any path the file system allows:
// a host may copy a whole path from its dialog, or a long parameter value.
constexpr std::size_t zr_string_capacity = 4096;
#ifdef PATH_MAX
// On Linux PATH_MAX is 4096 and counts the terminator, so the check passes with equality there: a
// longest path of 4095 characters plus its zero byte just fits. A larger limit stops the build
// here, before a host could write past the end of a buffer. The check sits inside an ifdef because
// a platform may leave PATH_MAX undefined when it has no fixed limit, and then the capacity stands
// on its own.
static_assert(zr_string_capacity >= PATH_MAX, "a path must fit in a host-filled buffer");
#endif

// GLM of the current VMR document, 640 bytes, filled by zrGetGLMOfCurrentVMR.
struct ZRGLMRecord {
    // Covers bytes 0 to 63. An unsigned char array has alignment 1 and 64 is a multiple of 4, so
    // the compiler adds no padding before the int that follows. Naming a host field inside this
    // range means splitting the array so that the pieces still add up to 64 bytes.
    unsigned char reserved0[64];
    // Bytes 64 to 67. It has a meaning only after zrGetGLMOfCurrentVMR has filled the record.
    // Since the record starts zeroed, a call that leaves it unwritten makes this read 0, which
    // looks like any other value, so the call's bool result has to tell the two cases apart.
    int vmpCreationValue;  // offset 64: read, passed on to zrCreateNRVMPsForCurrentVMR
    // The tail, bytes 68 to 639: 640 - 64 - 4 = 572. The plug-in reads nothing here, but the space
    // must exist, because the host writes into memory the plug-in provides and knows only its own
    // record size. With a shorter array the host's write would run over whatever lies behind the
    // record.
    unsigned char reserved1[572];
};

// Current surface, 168 bytes, filled by zrGetCurrentSRF.
struct ZRSurfaceRecord {
    // The copy sets an order of calls: zrGetCurrentSRF has to fill this record before the maps
    // record can be prepared for zrGetSMPsOfCurrentSRF. As the first member it shares the address
    // of the record itself, so nothing may be inserted in front of it.
    int surfaceValue;  // offset 0: read, copied into ZRSurfaceMapsRecord::surfaceValue
    // Bytes 4 to 167: 168 - 4 = 164. The record's strictest member is an int, so its alignment is
    // 4, and 168 is a multiple of that, which leaves no hidden padding at the end. The size is
    // therefore exactly the sum of the two members.
    unsigned char reserved[164];
};

// The surface's maps, 312 bytes, handed to zrGetSMPsOfCurrentSRF.
struct ZRSurfaceMapsRecord {
    // Set by the plug-in before the record goes to the host, unlike the fields of the two records
    // above, which the host fills and the plug-in reads. The parameter of zrGetSMPsOfCurrentSRF is
    // a pointer to non-const, so the host is free to write into the record as well; code that
    // needs the count after the call should not assume it is still 1.
    int nrOfMaps;      // offset 0: written 1, the one map the plug-in creates
    // Ties the maps to the surface they belong to. The value has to come from a surface record
    // filled for the same current surface: if the current surface changes between the two calls,
    // fetch the surface record again before setting this field.
    int surfaceValue;  // offset 4: written with ZRSurfaceRecord::surfaceValue
    // Bytes 8 to 311: 312 - 4 - 4 = 304. These bytes are zero when the record is handed over, as
    // the plug-in sets only the two ints in front of them.
    unsigned char reserved[304];
};

// One surface map, 72 bytes, filled by zrGetSMPOfCurrentSRF and handed back
// to zrSetSMPParametersOfCurrentSRF. The fixed settings the plug-in writes
// into the fields at 8, 32, 36 and 60 carry the host's meaning.
struct ZRSurfaceMapRecord {
    // Null in a freshly zeroed record, so zrGetSMPOfCurrentSRF must have filled it before anything
    // is written through it. The text "glm" takes three characters and a terminator, exactly the 4
    // bytes demanded; a longer name would need a larger guarantee from the host. Write into the
    // buffer and leave the pointer as it is: the memory is not the plug-in's to free or replace.
    // As the only pointer in the record it also raises the record's alignment to 8.
    char* name;  // offset 0: host-owned, writable, at least 4 bytes; receives "glm"
    // Bytes 8 to 11, directly behind the pointer. The offset depends on the pointer's width: with
    // 4-byte pointers this int would move to offset 4 and the later fields would shift with it.
    // The name gives the byte offset and nothing more, as do the other names of this form.
    int at8;     // offset 8: written 1
    // Bytes 12 to 31, as 12 + 20 = 32. Because the same record is first filled by the host and
    // then handed back, these bytes return with the host's own content. Passing a newly zeroed
    // record to zrSetSMPParametersOfCurrentSRF would send zeros in their place, so the sequence is
    // get, change the named fields, set.
    unsigned char reserved0[20];
    // Bytes 32 to 35. The plug-in writes a constant here and computes nothing from it, so the
    // number has to be kept exactly as it is.
    int at32;    // offset 32: written 452
    // Bytes 36 to 39, next to the previous field with no gap. The zero has to be written
    // explicitly even though records start zeroed, because by then the host has filled this one
    // and may have put another value here.
    int at36;    // offset 36: written 0
    // Bytes 40 to 59, as 40 + 20 = 60. It has the same length as the first gap by coincidence of
    // the offsets; the two are independent, and changing one does not call for changing the other.
    unsigned char reserved1[20];
    // Bytes 60 to 63, and the only floating-point field in these records. The type matters as much
    // as the offset: 1.0 as a float has the bits 0x3F800000, while an int 1 in the same four bytes
    // would be read as a tiny number close to zero.
    float at60;  // offset 60: written 1.0
    // Bytes 64 to 71. The array has to be spelled out: the members before it end at 64, already a
    // multiple of the 8-byte alignment, so without it the compiler would add no padding and the
    // record would be 64 bytes long, 8 fewer than the host fills.
    unsigned char reserved2[8];
};

// These widths are what all the offsets below rest on, so a platform with other sizes is refused
// with a readable reason beside the bare layout checks, which carry no message. A 32-bit build,
// for example, stops here because its pointers have 4 bytes. Only widths are tested; the byte
// order is a separate assumption that the compiler is not asked about.
static_assert(sizeof(int) == 4 && sizeof(float) == 4 && sizeof(char*) == 8,
              "the host records assume 32-bit int and float and 64-bit pointers");
// 64 + 4 + 572 = 640. Size and offset are both checked because either alone can miss an edit:
// moving four bytes from one reserved array to the other keeps the size at 640 but shifts the
// field, while shortening the tail keeps the offset at 64 but changes the size.
static_assert(sizeof(ZRGLMRecord) == 640 && offsetof(ZRGLMRecord, vmpCreationValue) == 64);
// 4 + 164 = 168. Any member added to the record has to be paid for with the same number of
// reserved bytes, or this stops the build.
static_assert(sizeof(ZRSurfaceRecord) == 168 && offsetof(ZRSurfaceRecord, surfaceValue) == 0);
// 4 + 4 + 304 = 312. The two offsets matter here because both members are ints: swapping them
// would leave the size unchanged and compile without complaint, yet the host would read the
// surface value as the number of maps.
static_assert(sizeof(ZRSurfaceMapsRecord) == 312 && offsetof(ZRSurfaceMapsRecord, nrOfMaps) == 0 &&
              offsetof(ZRSurfaceMapsRecord, surfaceValue) == 4);
// The sum runs 8 + 4 + 20 = 32, then 36 and 40, then 40 + 20 = 60, and 60 + 4 + 8 = 72, which is
// nine times the 8-byte alignment. The reserved arrays need no checks of their own: with the named
// fields and the total fixed, a wrong length in one of them shows up in a later offset or in the
// size.
static_assert(sizeof(ZRSurfaceMapRecord) == 72 && offsetof(ZRSurfaceMapRecord, name) == 0 &&
              offsetof(ZRSurfaceMapRecord, at8) == 8 && offsetof(ZRSurfaceMapRecord, at32) == 32 &&
              offsetof(ZRSurfaceMapRecord, at36) == 36 && offsetof(ZRSurfaceMapRecord, at60) == 60);

// CLZR_HOST_FUNCTIONS(X) applies X(return type, name, (parameters)) to every
// host function in binding order. The first, the host's version, is the only
// one the plug-in cannot do without; the other 189 follow in
// CLZR_OPTIONAL_HOST_FUNCTIONS. The plug-in calls twenty of them (the command
// handler in mapbatcher_execute.cpp); it never calls the others, whose
// signatures are this project's own reading of each name.
#define CLZR_HOST_FUNCTIONS(X)                                                                    \
    CLZR_MANDATORY_HOST_FUNCTION(X)                                                               \
    CLZR_OPTIONAL_HOST_FUNCTIONS(X)

// The host returns its version through the three pointers, in the order in which
// checkVersionGreaterEqualVersion takes its first three arguments. The entry is kept apart because
// InitZRAccess binds it by name, ahead of the others, and gives up if it is missing. That code
// does not expand this macro, so a second entry added here would be declared and defined but stay
// null until InitZRAccess binds it too. Listing a function both here and in the optional list
// would define its pointer twice and break the build.
#define CLZR_MANDATORY_HOST_FUNCTION(X) X(void, zrGetVersionOfCortiLoomZR, (int* major, int* minor, int* sub))

// Each name serves as both the pointer's identifier and the string given to dlsym, so a misspelt
// one compiles and simply stays null. The signature is not checked either: the found address is
// cast to the type written here, and a wrong type makes the call undefined. The parentheses around
// the parameters keep their commas inside one macro argument. X must supply its own semicolon.
// Headings have to be block comments, since a line comment would swallow the continued lines after
// it, and every line but the last needs its backslash.
#define CLZR_OPTIONAL_HOST_FUNCTIONS(X)                                                           \
    /* Application, log and dialogs */                                                            \
    X(bool, zrGetCortiLoomZRPath, (char* path))                                                   \
    X(bool, zrGetPluginsPath, (char* path))                                                       \
    X(void, zrShowLogPane, ())                                                                    \
    X(void, zrShowLogTab, ())                                                                     \
    X(void, zrLogText, (const char* text))                                                        \
    X(void, zrMessageBox, (const char* text))                                                     \
    X(int, zrYesNoMessageBox, (const char* text))                                                 \
    X(int, zrGetIntegerInput, (const char* title, const char* prompt, int value, int min, int max)) \
    X(float, zrGetFloatInput, (const char* title, const char* prompt, float value, float min, float max)) \
    X(bool, zrGetTextInput, (const char* title, const char* prompt, char* text))                  \
    X(int, zrGetOpenFileName, (const char* title, const char* directory, const char* filter, char* path)) \
    X(int, zrGetSaveFileName, (const char* title, const char* directory, const char* filter, char* path)) \
    X(void, zrUpdateActiveWindow, ())                                                             \
    X(void, zrShowBusyCursor, ())                                                                 \
    X(void, zrStopBusyCursor, ())                                                                 \
    /* Plots */                                                                                   \
    X(void, zrCloseAllPlots, ())                                                                  \
    X(int, zrPlotPoints, (const char* title, int n, const float* x, const float* y))              \
    X(bool, zrAddPointsToPlot, (int plot, int n, const float* x, const float* y))                 \
    X(int, zrPlotLine, (const char* title, int n, const float* x, const float* y))                \
    X(bool, zrAddLineToPlot, (int plot, int n, const float* x, const float* y))                   \
    X(int, zrPlotBars, (const char* title, int n, const float* values))                           \
    X(bool, zrAddBarsToPlot, (int plot, int n, const float* values))                              \
    X(bool, zrShowPlotAtPosition, (int plot, int x, int y))                                       \
    X(bool, zrResizePlot, (int plot, int width, int height))                                      \
    X(bool, zrSetBarPlotXAxisCategories, (int plot, int n, const char* const* names))             \
    X(bool, zrSetPlotXAxisRange, (int plot, float min, float max))                                \
    X(bool, zrSetPlotYAxisRange, (int plot, float min, float max))                                \
    X(bool, zrSetPlotXAxisTitle, (int plot, const char* title))                                   \
    X(bool, zrSetPlotYAxisTitle, (int plot, const char* title))                                   \
    X(bool, zrSetPlotXAxisProperties, (int plot, int ticks, int decimals))                        \
    X(bool, zrSetPlotYAxisProperties, (int plot, int ticks, int decimals))                        \
    X(bool, zrSetPlotTitle, (int plot, const char* title))                                        \
    X(bool, zrSetPlotMarkerSizeAndColor, (int plot, int series, int size, int red, int green, int blue)) \
    X(bool, zrSetPlotLineSizeAndColor, (int plot, int series, int size, int red, int green, int blue)) \
    X(bool, zrSetPlotBarColors, (int plot, int n, const int* rgb))                                \
    X(bool, zrSetPlotFontSizes, (int plot, int title, int axes, int labels))                      \
    X(bool, zrShowPlotLegend, (int plot, bool show))                                              \
    X(bool, zrSetPlotColorTheme, (int plot, int theme))                                           \
    /* Documents */                                                                               \
    X(int, zrGetNumberOfDocsInWorkspace, ())                                                      \
    X(int, zrGetDocumentType, (int document))                                                     \
    X(bool, zrGetDocumentTypeName, (int document, char* name))                                    \
    X(int, zrGetIDOfCurrentDocument, ())                                                          \
    X(bool, zrSetAsCurrentDocument, (int document))                                               \
    X(bool, zrCalculateIAMatrix, (int source, int target, float* matrix))                         \
    X(bool, zrGetTRFParametersFromVolumeToolsDlg, (float* parameters))                            \
    /* FMR */                                                                                     \
    X(bool, zrGetHeaderOfCurrentFMR, (void* header))                                              \
    X(bool, zrSetHeaderOfCurrentFMR, (const void* header))                                        \
    X(float*, zrGetSTCFloatDataOfCurrentFMR, ())                                                  \
    X(unsigned short*, zrGetSTCIntDataOfCurrentFMR, ())                                           \
    X(void*, zrGetSTCDataOfCurrentFMR, ())                                                        \
    X(bool, zrSaveFMR, (const char* path))                                                        \
    X(bool, zrSaveFMRAndSTC, (const char* path))                                                  \
    X(bool, zrGetScannerPositionHeaderOfCurrentFMR, (void* header))                               \
    X(bool, zrSetScannerPositionHeaderOfCurrentFMR, (const void* header))                         \
    /* DMR */                                                                                     \
    X(bool, zrGetHeaderOfCurrentDMR, (void* header))                                              \
    X(bool, zrSetHeaderOfCurrentDMR, (const void* header))                                        \
    X(float*, zrGetDWIFloatDataOfCurrentDMR, ())                                                  \
    X(unsigned short*, zrGetDWIIntDataOfCurrentDMR, ())                                           \
    X(void*, zrGetDWIDataOfCurrentDMR, ())                                                        \
    X(bool, zrConvertDWIFormatOfCurrentDMR, (int format))                                         \
    X(bool, zrSaveDMR, (const char* path))                                                        \
    X(bool, zrSaveDMRAndDWI, (const char* path))                                                  \
    /* MAP */                                                                                     \
    X(bool, zrGetMAPOfCurrentFMR, (int index, void* map))                                         \
    X(bool, zrSetMAPParametersOfCurrentFMR, (int index, const void* map))                         \
    X(bool, zrDeleteMAPsOfCurrentFMR, ())                                                         \
    X(bool, zrLoadMAPsToCurrentFMR, (const char* path))                                           \
    X(bool, zrSaveMAPsOfCurrentFMR, (const char* path))                                           \
    X(int, zrCreateMAPForCurrentFMR, (int type, int nrOfMaps))                                    \
    /* VMR */                                                                                     \
    X(bool, zrGetCurrentVMR, (void* vmr))                                                         \
    X(bool, zrGetMainHeaderOfCurrentVMR, (void* header))                                          \
    X(bool, zrSetMainHeaderOfCurrentVMR, (const void* header))                                    \
    X(bool, zrGetScannerPositionHeaderOfCurrentVMR, (void* header))                               \
    X(bool, zrSetScannerPositionHeaderOfCurrentVMR, (const void* header))                         \
    X(bool, zrGetPastTransformationsHeaderOfCurrentVMR, (void* header))                           \
    X(bool, zrSetPastTransformationsHeaderOfCurrentVMR, (const void* header))                     \
    X(bool, zrReframeCurrentVMR, (int dimX, int dimY, int dimZ))                                  \
    X(bool, zrGetCrossPositionOfCurrentVMR, (int* x, int* y, int* z))                             \
    /* V16 */                                                                                     \
    X(unsigned short*, zrGetV16OfCurrentVMR, ())                                                  \
    X(bool, zrLoadV16ToCurrentVMR, (const char* path))                                            \
    X(bool, zrSaveV16OfCurrentVMR, (const char* path))                                            \
    X(bool, zrDetachV16FromCurrentVMR, ())                                                        \
    X(bool, zrConvertV16ToVMR, (int method))                                                      \
    /* NR-VMP */                                                                                  \
    X(bool, zrGetNRVMPsOfCurrentVMR, (void* maps))                                                \
    X(bool, zrGetNRVMPOfCurrentVMR, (int index, void* map))                                       \
    X(bool, zrSetNRVMPParametersOfCurrentVMR, (int index, const void* map))                       \
    X(bool, zrLoadNRVMPsToCurrentVMR, (const char* path))                                         \
    X(bool, zrAddNRVMPsToCurrentVMR, (const char* path))                                          \
    X(bool, zrSaveNRVMPsOfCurrentVMR, (const char* path))                                         \
    X(int, zrCreateNRVMPsForCurrentVMR, (int mapType, int glmValue, int option1, int option2))    \
    X(bool, zrDeleteNRVMPsOfCurrentVMR, ())                                                       \
    X(bool, zrDeleteNRVMPMap, (int index))                                                        \
    X(bool, zrSetNRVMPsParamsDisplayRange, (float min, float max))                                \
    /* AR-VMP */                                                                                  \
    X(bool, zrGetARVMPsOfCurrentVMR, (void* maps))                                                \
    X(bool, zrGetARVMPOfCurrentVMR, (int index, void* map))                                       \
    X(bool, zrSetARVMPParametersOfCurrentVMR, (int index, const void* map))                       \
    X(bool, zrLoadARVMPsToCurrentVMR, (const char* path))                                         \
    X(bool, zrSaveARVMPsOfCurrentVMR, (const char* path))                                         \
    X(int, zrCreateARVMPsForCurrentVMR, (int type, int nrOfMaps))                                 \
    X(bool, zrDeleteARVMPsOfCurrentVMR, ())                                                       \
    /* VTC */                                                                                     \
    X(bool, zrLinkVTCToCurrentVMR, (const char* path))                                            \
    X(bool, zrCreateVTCForCurrentVMR, (const char* fmrPath, const char* vtcPath, int resolution)) \
    X(bool, zrGetHeaderOfVTCOfCurrentVMR, (void* header))                                         \
    X(bool, zrSetHeaderOfVTCOfCurrentVMR, (const void* header))                                   \
    X(bool, zrGetVTCOfCurrentVMR, (void* vtc))                                                    \
    X(float*, zrGetVTCFloatDataOfCurrentVMR, ())                                                  \
    X(unsigned short*, zrGetVTCIntDataOfCurrentVMR, ())                                           \
    X(bool, zrSetVTCParametersOfCurrentVMR, (const void* vtc))                                    \
    X(bool, zrSaveVTCOfCurrentVMR, (const char* path))                                            \
    X(bool, zrClearMultiVTCAnalysis, ())                                                          \
    X(bool, zrAddVTCRefForMultiVTCAnalysis, (const char* path))                                   \
    X(bool, zrGetVoxelTimeCourseOfVTC, (int voxel, float* values))                                \
    X(bool, zrGetVoxelTimeCourseOfVTCs, (int voxel, float* values))                               \
    X(bool, zrGetVoxelCoordsTimeCourseOfVTC, (int x, int y, int z, float* values))                \
    X(bool, zrGetVoxelCoordsTimeCourseOfVTCs, (int x, int y, int z, float* values))               \
    /* GLM */                                                                                     \
    X(bool, zrGetGLMOfCurrentVMR, (ZRGLMRecord* glm))                                             \
    X(bool, zrGetGLMContrastsOfCurrentVMR, (void* contrasts))                                     \
    /* Mask */                                                                                    \
    X(bool, zrLoadMaskToCurrentVMR, (const char* path))                                           \
    X(unsigned char*, zrGetMaskOfCurrentVMR, ())                                                  \
    /* Surfaces */                                                                                \
    X(void*, zrGetScene, ())                                                                      \
    X(bool, zrLoadSRF, (const char* path))                                                        \
    X(bool, zrAddSRF, (const char* path))                                                         \
    X(bool, zrRemoveCurrentSRF, ())                                                               \
    X(bool, zrGetCurrentSRF, (ZRSurfaceRecord* surface))                                          \
    X(bool, zrReleaseSRFAccess, ())                                                               \
    X(bool, zrSaveCurrentSRF, (const char* path))                                                 \
    X(bool, zrSetCurrentSRF, (int index))                                                         \
    /* MTC */                                                                                     \
    X(bool, zrLinkMTCToCurrentSRF, (const char* path, int option))                                \
    X(bool, zrGetMTCOfCurrentSRF, (void* mtc))                                                    \
    X(bool, zrSetMTCParametersOfCurrentSRF, (const void* mtc))                                    \
    X(bool, zrCreateMTCForCurrentSRF, (const char* vtcPath, const char* mtcPath))                 \
    X(bool, zrSaveMTCOfCurrentSRF, (const char* path))                                            \
    X(bool, zrClearMultiMTCRefsOfCurrentSRF, ())                                                  \
    X(bool, zrAddMultiMTCRefToCurrentSRF, (const char* path))                                     \
    X(bool, zrGetVertexTimeCourseOfMTC, (int vertex, float* values))                              \
    X(bool, zrGetVertexTimeCourseOfAllMTCs, (int vertex, float* values))                          \
    /* SMP */                                                                                     \
    X(bool, zrGetSMPsOfCurrentSRF, (ZRSurfaceMapsRecord* maps))                                   \
    X(bool, zrGetSMPOfCurrentSRF, (int index, ZRSurfaceMapRecord* map))                           \
    X(bool, zrSetSMPParametersOfCurrentSRF, (int index, const ZRSurfaceMapRecord* map))           \
    X(bool, zrLoadSMPsToCurrentSRF, (const char* path))                                           \
    X(bool, zrSaveSMPsOfCurrentSRF, (const char* path))                                           \
    X(bool, zrCreateSMPForCurrentSRF, ())                                                         \
    X(bool, zrDeleteSMPsOfCurrentSRF, ())                                                         \
    X(bool, zrOverlaySMPsOnSRF, ())                                                               \
    /* SSM */                                                                                     \
    X(bool, zrGetSSMOfCurrentSRF, (void* ssm))                                                    \
    X(bool, zrLoadSSMToCurrentSRF, (const char* path))                                            \
    X(bool, zrSaveSSMOfCurrentSRF, (const char* path))                                            \
    X(bool, zrCreateSSMForCurrentSRF, (const char* targetPath))                                   \
    X(bool, zrDeleteSSMOfCurrentSRF, ())                                                          \
    /* Protocol */                                                                                \
    X(bool, zrClearProtocol, ())                                                                  \
    X(bool, zrLoadProtocol, (const char* path))                                                   \
    X(bool, zrSaveProtocol, (const char* path))                                                   \
    X(bool, zrGetProtocol, (void* protocol))                                                      \
    X(bool, zrSetProtocol, (const void* protocol))                                                \
    X(bool, zrGetProtocolCondition, (int index, void* condition))                                 \
    X(bool, zrAddProtocolCondition, (const char* name))                                           \
    X(bool, zrAddProtocolConditionInterval, (int condition, int from, int to))                    \
    /* Design matrix and predictors */                                                            \
    X(bool, zrClearDesignMatrix, ())                                                              \
    X(bool, zrAddPredictor, (const char* name))                                                   \
    X(bool, zrSetPredictorValuesFromCondition, (int predictor, int condition, float value))       \
    X(bool, zrSetPredictorValuesFromConditionName, (const char* predictor, const char* condition, float value)) \
    X(bool, zrApplyTwoGammaHRFToPredictor, (int predictor))                                       \
    X(bool, zrApplyTwoGammaHRFToPredictorWithName, (const char* predictor))                       \
    X(bool, zrApplyBoyntonHRFToPredictor, (int predictor))                                        \
    X(bool, zrApplyBoyntonHRFToPredictorWithName, (const char* predictor))                        \
    X(bool, zrGetPredictor, (int predictor, float* values))                                       \
    X(bool, zrGetPredictorByName, (const char* predictor, float* values))                         \
    X(bool, zrLoadSingleStudyGLMDesignMatrix, (const char* path))                                 \
    X(bool, zrSaveSingleStudyGLMDesignMatrix, (const char* path))                                 \
    /* VOI */                                                                                     \
    X(bool, zrLoadVOIs, (const char* path))                                                       \
    X(bool, zrSaveVOIs, (const char* path))                                                       \
    X(bool, zrGetVOIs, (void* vois))                                                              \
    X(bool, zrGetVOI, (int index, void* voi))                                                     \
    /* POI */                                                                                     \
    X(bool, zrLoadPOIs, (const char* path))                                                       \
    X(bool, zrSavePOIs, (const char* path))                                                       \
    X(bool, zrGetPOIs, (void* pois))                                                              \
    X(bool, zrGetPOI, (int index, void* poi))                                                     \
    /* Script parameters */                                                                       \
    X(bool, zrGetStringParameter, (const char* name, char* value))                                \
    X(int, zrGetIntParameter, (const char* name))                                                 \
    X(float, zrGetFloatParameter, (const char* name))                                             \
    X(bool, zrSetStringParameter, (const char* name, const char* value))                          \
    X(bool, zrSetIntParameter, (const char* name, int value))                                     \
    X(bool, zrSetFloatParameter, (const char* name, float value))                                 \
    /* Dialog parameters */                                                                       \
    X(bool, zrGetDlgStringParameter, (const char* name, char* value))                             \
    X(int, zrGetDlgIntegerParameter, (const char* name))                                          \
    X(float, zrGetDlgFloatParameter, (const char* name))                                          \
    X(bool, zrSetDlgStringOutputParameter, (const char* name, const char* value))                 \
    X(bool, zrSetDlgIntegerOutputParameter, (const char* name, int value))                        \
    X(bool, zrSetDlgFloatOutputParameter, (const char* name, float value))                        \
    /* ICA */                                                                                     \
    X(bool, zrLaunchICADialog, ())
