// The functions of the host's support library (PLUGIN.dll), which the plug-in imports by name.
//
// Shared, like FormatParams.h, by the plug-in (which calls them) and plughost (which provides them).
// File functions take a 16-bit file reference: the low 16 bits of the record's fileHandle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FormatParams.h"

#if defined(_WIN32)
#if defined(PLUGIN_LIBRARY_BUILD)
#define PLUGIN_API __declspec(dllexport)
#else
#define PLUGIN_API __declspec(dllimport)
#endif
#define DIALOGCALL __stdcall
#else
#define PLUGIN_API __attribute__((visibility("default")))
#define DIALOGCALL
#endif

// Scripting parameters: a token names the parameter list being read or written.
typedef void* ScriptToken;

// The host's functions for reading parameters: ReadNextKey stores the next key and answers true,
// or answers false when there are no more; ReadEnum reads the current key's enumerated value.
typedef uint8_t(HOSTCALL* ReadNextKeyProc)(ScriptToken token, uint32_t* key, void* type, void* flags);
typedef int16_t(HOSTCALL* ReadEnumProc)(ScriptToken token, uint32_t* value);
// WriteEnum adds a key with an enumerated value of the given type.
typedef int16_t(HOSTCALL* WriteEnumProc)(ScriptToken token, uint32_t key, uint32_t type, uint32_t value);

struct ReadDescriptorSuite {
  void* hostReserved0[3];
  ReadNextKeyProc ReadNextKey;  // byte 12
  void* hostReserved16[6];
  ReadEnumProc ReadEnum;  // byte 40
  void* hostReserved44[4];
};

struct WriteDescriptorSuite {
  void* hostReserved0[9];
  WriteEnumProc WriteEnum;  // byte 36
  void* hostReserved40[4];
};

// The block that the scripting utilities hand to the plug-in's descriptor callbacks.
struct ScriptParamsBlock {
  int16_t hostReserved0;
  int16_t dialogRequest;  // 2: 1 when the host wants the options dialog shown
  int16_t writeFlag;      // 4
  int16_t hostReserved6[3];
  WriteDescriptorSuite* writeSuite;  // 12
  ReadDescriptorSuite* readSuite;    // 16
  uint32_t hostReserved20[3];
};

static_assert(offsetof(ReadDescriptorSuite, ReadNextKey) == 12, "read suite layout");
static_assert(offsetof(ReadDescriptorSuite, ReadEnum) == 40, "read suite layout");
static_assert(offsetof(WriteDescriptorSuite, WriteEnum) == 36, "write suite layout");
static_assert(offsetof(ScriptParamsBlock, dialogRequest) == 2, "scripting block layout");
static_assert(offsetof(ScriptParamsBlock, writeFlag) == 4, "scripting block layout");
static_assert(offsetof(ScriptParamsBlock, writeSuite) == 12, "scripting block layout");
static_assert(offsetof(ScriptParamsBlock, readSuite) == 16, "scripting block layout");

// A descriptor callback: (globals, host block, pointer to a token, pointer to the int16 result);
// answers true when that result is 0.
typedef uint8_t(HOSTCALL* DescriptorProc)(void* globals, ScriptParamsBlock* block, ScriptToken* token,
                                          int16_t* result);

extern "C" {
PLUGIN_API int16_t HOSTCALL GetEOF(int16_t file, int32_t* length);
PLUGIN_API int16_t HOSTCALL GetFPos(int16_t file, int32_t* position);
// mode 0: offset from the start of the file; 1: from the current position.
PLUGIN_API int16_t HOSTCALL SetFPos(int16_t file, int16_t mode, int32_t offset);
// *count: in, the bytes wanted; out, the bytes read. A short read answers a non-zero code.
PLUGIN_API int16_t HOSTCALL FSRead(int16_t file, int32_t* count, void* buffer);
PLUGIN_API void HOSTCALL PISetRect(PixelRect* rect, int16_t left, int16_t top, int16_t right,
                                   int16_t bottom);
PLUGIN_API void* HOSTCALL NewPtrClear(int32_t size);
PLUGIN_API void HOSTCALL DisposPtr(void* pointer);
PLUGIN_API void HOSTCALL HLock(Handle handle);
PLUGIN_API void HOSTCALL HUnlock(Handle handle);
PLUGIN_API void HOSTCALL CenterWindow(WindowRef window, int32_t how);
PLUGIN_API int16_t HOSTCALL UtilReadDescriptors(void* globals, uint32_t scriptingParameters,
                                                uint32_t scriptingServices, DescriptorProc callback,
                                                int16_t* result);
PLUGIN_API int16_t HOSTCALL UtilWriteDescriptors(void* globals, uint32_t scriptingParameters,
                                                 uint32_t scriptingServices, DescriptorProc callback,
                                                 int16_t* result);
// The about box's dialog procedure (window, message, wParam, lParam).
PLUGIN_API intptr_t DIALOGCALL AboutDlgProc(WindowRef dialog, uint32_t message, uintptr_t wParam,
                                            intptr_t lParam);
}
