// The host's side of the protocol, written once: the open sequence (read prepare, start, continue
// until the plug-in hands over no more pixels, finish once start has been called) and the save
// families (prepare, start, continue while the plug-in holds out a buffer, finish), always under
// the moving host. plughost, the tests, the fuzz targets and the benchmark differ only in the
// observers they hand it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostExport.h"
#include "HostPieces.h"
#include "HostPlugin.h"
#include "HostRecord.h"

namespace plughost {

// The plug-in as the driver calls it: its entry point, the globals slot the host keeps for it and,
// when set, the trace every call is appended to.
struct PluginEntry {
  EntryPointProc entry = nullptr;
  intptr_t* slot = nullptr;
  std::vector<PluginCall>* trace = nullptr;
};

// A loaded module, with its own slot and trace.
PLUGHOST_API PluginEntry EntryOf(PluginModule* module);

// One call as the host makes it: first every block the plug-in has not locked is moved, as a real
// host may do between any two calls. The result starts at 0.
PLUGHOST_API int16_t CallEntry(const PluginEntry& plugin, int16_t selector, FormatParams* record);

// The most continue calls the host makes before it calls the plug-in stuck; both derive from the
// image's height h alone.
//
// A read hands over at most one piece per call. A plain image needs h calls for its rows and one
// that ends the image. Adam7 has seven passes of ceil(h/8), ceil(h/8), ceil(h/8), ceil(h/4),
// ceil(h/4), ceil(h/2) and ceil(h/2) rows: at most 15h/8 + 7 pass rows, so a plug-in that hands
// over a piece for every pass row, the whole image and a closing call stays within 2h + 16.
PLUGHOST_API int64_t ReadContinueLimit(int32_t height);
// A save asks for one row per call, each row once for every pass that has pixels in it (the same
// 15h/8 + 7 pass rows for Adam7), plus the call that ends the stream. The host allows twice the
// read's margin, 2 x 2h + 16, so that a save which asks for a row again still ends.
PLUGHOST_API int64_t SaveContinueLimit(int32_t height);

// What a harness watches or changes around the calls: per-call checks, traces, timings, fault
// plans and cancel points. Every hook has a default that does nothing.
struct CallObserver {
  virtual ~CallObserver() = default;
  virtual void BeforeCall(int16_t /*selector*/, FormatParams* /*record*/) {}
  virtual void AfterCall(int16_t /*selector*/, int16_t /*result*/, FormatParams* /*record*/) {}
  // Before continue call `call` (counted from 1) of the family that `continueSelector` belongs to:
  // false is the host stopping there, as a user's cancel or a host that gives up.
  virtual bool MayContinue(int16_t /*continueSelector*/, int32_t /*call*/) { return true; }
};

struct OpenObserver : CallObserver {
  // Read start answered 0 and described an image the host can take: false ends the read before
  // any continue call (read finish still follows).
  virtual bool Started(const ImageLayout& /*layout*/, FormatParams* /*record*/) { return true; }
  // Continue call `call` left pixelData set with a piece that lies inside the image and has sound
  // strides (checked by the driver before a byte of it is read): false ends the read.
  virtual bool TakePiece(const Piece& /*piece*/, int32_t /*call*/, FormatParams* /*record*/) { return true; }
};

struct SaveObserver : CallObserver {
  // Before a family's prepare call: false stops the save there (the host could not go on).
  virtual bool BeforeFamily(int16_t /*prepare*/, FormatParams* /*record*/) { return true; }
  // Once the family has ended, right after its finish call (or its prepare, when that failed):
  // `succeeded` is false when it failed or an earlier failure stands. Nothing runs between that
  // last call and this hook, so what the last call left (errno) is still there.
  virtual void AfterFamily(int16_t /*prepare*/, bool /*succeeded*/, FormatParams* /*record*/) {}
  // The family's start answered 0, before any continue call.
  virtual void Started(int16_t /*prepare*/, FormatParams* /*record*/) {}
  // Before continue call `call`: fill the buffer that pixelData holds out with what the record
  // names. False ends the family.
  virtual bool Fill(int16_t /*prepare*/, int32_t /*call*/, FormatParams* /*record*/) { return true; }
};

// A save's record: the image's description written over what NewRecord() already holds (the
// host's callbacks and the display's settings, which a save without settings of its own keeps).
PLUGHOST_API void DescribeForSave(FormatParams* record, const ImageLayout& layout);

// The first failure of an operation, kept across its calls and families.
struct FirstFailure {
  int16_t result = 0;
  int16_t selector = -1;  // the selector that answered it
  // What the plug-in did outside the protocol, as the host sees it (the first thing only).
  std::string protocolFault;

  bool Failed() const { return result != 0 || !protocolFault.empty(); }
  void Fault(const std::string& what) {
    if (protocolFault.empty()) protocolFault = what;
  }
};

// One run of continue calls and how it ended.
struct ContinueRun {
  bool started = false;         // the start call answered 0
  int32_t continueCalls = 0;
  int64_t continueLimit = 0;    // from ReadContinueLimit or SaveContinueLimit
  bool endedByPlugin = false;   // a continue call answered 0 and left pixelData null
  bool stoppedByHost = false;   // an observer's MayContinue answered false
  bool limitReached = false;    // the plug-in did not end within the limit
};

struct OpenDrive {
  FirstFailure failure;
  ContinueRun run;
  bool prepared = false;  // read prepare answered 0 (read start was called)
  ImageLayout layout;     // as read start (or read prepare, when it failed) left the record
};

// The open sequence on `record` (its file and host functions set by the caller). A protocol fault
// (a layout or piece the host cannot take, a plug-in that does not end) ends the read; read finish
// follows whenever read start was called.
PLUGHOST_API OpenDrive DriveOpen(const PluginEntry& plugin, FormatParams* record, OpenObserver* observer);

// One save family, `prepare` being SelOptionsPrepare, SelEstimatePrepare or SelWritePrepare:
// prepare, start, continue for as long as pixelData is set, finish once start has been called.
// False when the family failed (or an earlier failure stands in *failure).
PLUGHOST_API bool DriveSaveFamily(const PluginEntry& plugin, int16_t prepare, FormatParams* record,
                                  SaveObserver* observer, FirstFailure* failure, ContinueRun* run);

struct SaveDrive {
  FirstFailure failure;
  ContinueRun options, estimate, write;
};

// The save sequence: the options family (when `withOptions`), the estimate family and the write
// family, each only after the one before it succeeded and the observer's BeforeFamily agreed; the
// observer's AfterFamily follows every family that ran.
PLUGHOST_API SaveDrive DriveSave(const PluginEntry& plugin, FormatParams* record, SaveObserver* observer,
                                 bool withOptions);

}  // namespace plughost
