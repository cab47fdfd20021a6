// The host boundary: the parameter record, the persistent file-info block and the host's callback tables.
//
// This is the one header that the host (plughost) and the plug-in share. Every layout here is fixed by
// the host: fields sit at binding byte offsets, integers are little-endian and pointers, handles and
// function pointers are 32 bits wide. Both builds are 32-bit x86, so the structs below carry that
// layout directly, and the static_asserts at the end hold it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define HOSTCALL __cdecl
#else
#define HOSTCALL
#endif

// A handle is the address of a master pointer: *handle is the block itself. The host never moves a
// block during a call, so the plug-in may take the address once per call.
typedef void** Handle;

// Window handles travel as 32-bit values; they are 0 where there is no window system.
typedef uint32_t WindowRef;

// The block that hostWindowInfo and dialogWindowInfo point to; only its first field is defined.
struct PlatformWindowInfo {
  WindowRef window;
  uint32_t reserved[3];
};

// The rectangle of the pixels at pixelData; bottom and right are exclusive.
struct PixelRect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

typedef uint8_t(HOSTCALL* CheckAbortProc)(void);
typedef void(HOSTCALL* ReportProgressProc)(int32_t done, int32_t total);
typedef Handle(HOSTCALL* NewHostHandleProc)(int32_t size);

typedef int16_t(HOSTCALL* BufferAllocProc)(int32_t size, int32_t* id);
typedef void*(HOSTCALL* BufferLockProc)(int32_t id, uint8_t moveHigh);
typedef void(HOSTCALL* BufferUnlockProc)(int32_t id);
typedef void(HOSTCALL* BufferReleaseProc)(int32_t id);

// The host's buffer functions. The plug-in calls BufferAlloc, BufferLock and BufferRelease; the
// version word and BufferUnlock are the host's own.
struct HostBufferSuite {
  int16_t suiteVersion;
  int16_t functionCount;
  BufferAllocProc BufferAlloc;      // byte 4
  BufferLockProc BufferLock;        // byte 8
  BufferUnlockProc BufferUnlock;    // byte 12
  BufferReleaseProc BufferRelease;  // byte 16
};

// The parameter record passed with every call. Bytes that no field names are the host's.
struct FormatParams {
  PlatformWindowInfo* hostWindowInfo;  // 0
  CheckAbortProc CheckAbort;           // 4
  ReportProgressProc ReportProgress;   // 8
  int32_t prepareReply;                // 12
  int32_t estimateMinimum;             // 16
  int32_t estimateMaximum;             // 20
  uint8_t hostReserved24[8];           // 24..31
  int32_t fileHandle;                  // 32
  uint8_t hostReserved36[8];           // 36..43
  int16_t colourMode;                  // 44
  int16_t rowCount;                    // 46
  int16_t columnCount;                 // 48
  int16_t sampleDepth;                 // 50
  int16_t planeCount;                  // 52
  uint8_t hostReserved54[2];           // 54..55
  int32_t horizontalResolution;        // 56, 16.16 fixed
  int32_t verticalResolution;          // 60, 16.16 fixed
  uint8_t redTable[256];               // 64
  uint8_t greenTable[256];             // 320
  uint8_t blueTable[256];              // 576
  void* pixelData;                     // 832
  PixelRect pixelRect;                 // 836
  int16_t firstPlane;                  // 844
  int16_t lastPlane;                   // 846
  int16_t pixelStride;                 // 848
  uint8_t hostReserved850[2];          // 850..851
  int32_t rowStride;                   // 852
  int32_t planeStride;                 // 856
  uint8_t hostReserved860[48];         // 860..907
  Handle fileInfoHandle;               // 908
  NewHostHandleProc NewHostHandle;     // 912
  uint8_t hostReserved916[12];         // 916..927
  int32_t displayGamma;                // 928, 16.16 fixed (MonitorSettings from here to gammaBias)
  int32_t redX;                        // 932
  int32_t redY;                        // 936
  int32_t greenX;                      // 940
  int32_t greenY;                      // 944
  int32_t blueX;                       // 948
  int32_t blueY;                       // 952
  int32_t whiteX;                      // 956
  int32_t whiteY;                      // 960
  int32_t gammaBias;                   // 964
  PlatformWindowInfo* dialogWindowInfo;  // 968
  HostBufferSuite* hostBufferSuite;    // 972
  uint8_t hostReserved976[12];         // 976..987
  uint32_t scriptingParameters;        // 988
  uint8_t hostReserved992[28];         // 992..1019
  uint32_t scriptingServices;          // 1020
};

// Image modes held in colourMode.
enum : int16_t { ModeBitmap = 0, ModeGrayscale = 1, ModeIndexed = 2, ModeRGB = 3 };

// The 32-byte header and save-options block that the host keeps with the document
// (in fileInfoHandle). Multi-byte fields are little-endian.
struct PngFileInfo {
  uint8_t optionsSet;         // 0
  uint8_t reserved1[3];       // 1
  uint32_t width;             // 4
  uint32_t height;            // 8
  uint8_t reserved12[4];      // 12
  uint32_t chunkLength;       // 16
  uint32_t chunkType;         // 20
  uint8_t bitDepth;           // 24
  uint8_t colourType;         // 25
  uint8_t compressionMethod;  // 26
  uint8_t interlace;          // 27
  uint8_t filterMethod;       // 28
  uint8_t filterChoice;       // 29
  uint8_t reserved30[2];      // 30
};

// Filter choices held in PngFileInfo.filterChoice.
enum : uint8_t {
  FilterNone = 0,
  FilterSub = 1,
  FilterUp = 2,
  FilterAverage = 3,
  FilterPaeth = 4,
  FilterAdaptive = 5,
  FilterUnset = 100
};

// Selectors passed to the entry point.
enum : int16_t {
  SelAbout = 0,
  SelReadPrepare = 1,
  SelReadStart = 2,
  SelReadContinue = 3,
  SelReadFinish = 4,
  SelOptionsPrepare = 5,
  SelOptionsStart = 6,
  SelOptionsContinue = 7,
  SelOptionsFinish = 8,
  SelEstimatePrepare = 9,
  SelEstimateStart = 10,
  SelEstimateContinue = 11,
  SelEstimateFinish = 12,
  SelWritePrepare = 13,
  SelWriteStart = 14,
  SelWriteContinue = 15,
  SelWriteFinish = 16
};

// Result codes returned through the entry point's result argument.
enum : int16_t {
  ResultOk = 0,
  ResultBadParameters = -30500,  // selector out of range; image mode that cannot be saved
  ResultCannotRead = -30501,     // not a PNG file, damaged, or unreadable; row buffers not obtained
  ResultOutOfMemory = -108,      // globals or file-info block not created; deflate failed
  ResultUserCancelled = -128,    // cancelled while writing, or in the options dialog
  ResultReadError = -19,         // a file read returned fewer bytes than asked
  ResultWriteError = -20         // a file write wrote fewer bytes than asked
};

// The plug-in's one export: selector, record, the host's slot for the globals handle, result.
typedef void(HOSTCALL* EntryPointProc)(int16_t selector, FormatParams* record, intptr_t* globalsHandle,
                                        int16_t* result);

static_assert(sizeof(void*) == 4, "the host record needs a 32-bit build");
static_assert(offsetof(FormatParams, hostWindowInfo) == 0, "record layout");
static_assert(offsetof(FormatParams, CheckAbort) == 4, "record layout");
static_assert(offsetof(FormatParams, ReportProgress) == 8, "record layout");
static_assert(offsetof(FormatParams, prepareReply) == 12, "record layout");
static_assert(offsetof(FormatParams, estimateMinimum) == 16, "record layout");
static_assert(offsetof(FormatParams, estimateMaximum) == 20, "record layout");
static_assert(offsetof(FormatParams, fileHandle) == 32, "record layout");
static_assert(offsetof(FormatParams, colourMode) == 44, "record layout");
static_assert(offsetof(FormatParams, rowCount) == 46, "record layout");
static_assert(offsetof(FormatParams, columnCount) == 48, "record layout");
static_assert(offsetof(FormatParams, sampleDepth) == 50, "record layout");
static_assert(offsetof(FormatParams, planeCount) == 52, "record layout");
static_assert(offsetof(FormatParams, horizontalResolution) == 56, "record layout");
static_assert(offsetof(FormatParams, verticalResolution) == 60, "record layout");
static_assert(offsetof(FormatParams, redTable) == 64, "record layout");
static_assert(offsetof(FormatParams, greenTable) == 320, "record layout");
static_assert(offsetof(FormatParams, blueTable) == 576, "record layout");
static_assert(offsetof(FormatParams, pixelData) == 832, "record layout");
static_assert(offsetof(FormatParams, pixelRect) == 836, "record layout");
static_assert(offsetof(FormatParams, pixelRect) + offsetof(PixelRect, right) == 842, "record layout");
static_assert(offsetof(FormatParams, firstPlane) == 844, "record layout");
static_assert(offsetof(FormatParams, lastPlane) == 846, "record layout");
static_assert(offsetof(FormatParams, pixelStride) == 848, "record layout");
static_assert(offsetof(FormatParams, rowStride) == 852, "record layout");
static_assert(offsetof(FormatParams, planeStride) == 856, "record layout");
static_assert(offsetof(FormatParams, fileInfoHandle) == 908, "record layout");
static_assert(offsetof(FormatParams, NewHostHandle) == 912, "record layout");
static_assert(offsetof(FormatParams, displayGamma) == 928, "record layout");
static_assert(offsetof(FormatParams, redX) == 932, "record layout");
static_assert(offsetof(FormatParams, redY) == 936, "record layout");
static_assert(offsetof(FormatParams, greenX) == 940, "record layout");
static_assert(offsetof(FormatParams, greenY) == 944, "record layout");
static_assert(offsetof(FormatParams, blueX) == 948, "record layout");
static_assert(offsetof(FormatParams, blueY) == 952, "record layout");
static_assert(offsetof(FormatParams, whiteX) == 956, "record layout");
static_assert(offsetof(FormatParams, whiteY) == 960, "record layout");
static_assert(offsetof(FormatParams, gammaBias) == 964, "record layout");
static_assert(offsetof(FormatParams, dialogWindowInfo) == 968, "record layout");
static_assert(offsetof(FormatParams, hostBufferSuite) == 972, "record layout");
static_assert(offsetof(FormatParams, scriptingParameters) == 988, "record layout");
static_assert(offsetof(FormatParams, scriptingServices) == 1020, "record layout");
static_assert(sizeof(FormatParams) == 1024, "record layout");

static_assert(offsetof(HostBufferSuite, BufferAlloc) == 4, "buffer suite layout");
static_assert(offsetof(HostBufferSuite, BufferLock) == 8, "buffer suite layout");
static_assert(offsetof(HostBufferSuite, BufferRelease) == 16, "buffer suite layout");

static_assert(offsetof(PngFileInfo, width) == 4, "file-info layout");
static_assert(offsetof(PngFileInfo, height) == 8, "file-info layout");
static_assert(offsetof(PngFileInfo, chunkLength) == 16, "file-info layout");
static_assert(offsetof(PngFileInfo, chunkType) == 20, "file-info layout");
static_assert(offsetof(PngFileInfo, bitDepth) == 24, "file-info layout");
static_assert(offsetof(PngFileInfo, colourType) == 25, "file-info layout");
static_assert(offsetof(PngFileInfo, compressionMethod) == 26, "file-info layout");
static_assert(offsetof(PngFileInfo, interlace) == 27, "file-info layout");
static_assert(offsetof(PngFileInfo, filterMethod) == 28, "file-info layout");
static_assert(offsetof(PngFileInfo, filterChoice) == 29, "file-info layout");
static_assert(sizeof(PngFileInfo) == 32, "file-info layout");
