// The progress bar and the Ctrl-C flag behind the record's ReportProgress and CheckAbort.
#include "HostProgress.h"

#include "HostConsole.h"
#include "HostFaults.h"

namespace plughost {

namespace {

const int kBarWidth = 30;

volatile std::sig_atomic_t abortRequested = 0;

bool streamChosen = false;
FILE* progressStream = nullptr;
int lastPercent = -1;
int progressCalls = 0;

FILE* Stream() {
  if (!streamChosen) {
    progressStream = ErrorStreamIsTerminal() ? stderr : nullptr;
    streamChosen = true;
  }
  return progressStream;
}

}  // namespace

int ProgressPercent(int32_t done, int32_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

void HOSTCALL ReportProgress(int32_t done, int32_t total) {
  ++progressCalls;
  FILE* out = Stream();
  if (out == nullptr) return;
  const int percent = ProgressPercent(done, total);
  // Redrawing only on a change keeps a fast plug-in from flooding the terminal.
  if (percent == lastPercent) return;
  lastPercent = percent;
  const int filled = percent * kBarWidth / 100;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(out, "\r[%s] %3d%%", bar, percent);
  std::fflush(out);
}

void EndProgress() {
  FILE* out = Stream();
  if (out != nullptr && lastPercent >= 0) {
    std::fprintf(out, "\r%*s\r", kBarWidth + 8, "");
    std::fflush(out);
  }
  lastPercent = -1;
}

void SetProgressStream(FILE* stream) {
  progressStream = stream;
  streamChosen = true;
  lastPercent = -1;
}

int ProgressCallCount() { return progressCalls; }

// A planned cancel counts every call, so that it comes at the same point of the operation whether or
// not Ctrl-C was pressed too.
uint8_t HOSTCALL CheckAbort() {
  const bool planned = FaultFromNow(FaultKind::AbortCheck);
  return abortRequested != 0 || planned ? 1 : 0;
}

void InstallInterruptHandler() { CatchInterrupt(&abortRequested); }

void ClearAbort() { abortRequested = 0; }

}  // namespace plughost
