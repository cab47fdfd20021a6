// The batch's worker processes on Windows: CreateProcess with four anonymous pipes, the reply
// pipe's handle passed on the command line; the pipes are polled with PeekNamedPipe, as anonymous
// pipes cannot be waited on. Every worker is in one job object that kills its processes when its
// last handle closes: plughost's own, which the system closes however plughost ends.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "BatchPool.h"
#include "HostConsole.h"

namespace {

void CloseQuietly(void** h) {
  if (*h != nullptr) CloseHandle(*h);
  *h = nullptr;
}

// Reads what the stream holds now; marks its end. True when bytes arrived or the stream ended.
bool ReadAvailable(PoolWorker* w, int stream) {
  bool moved = false;
  while (w->open[stream]) {
    DWORD available = 0;
    if (!PeekNamedPipe(w->streams[stream], nullptr, 0, nullptr, &available, nullptr)) {
      // ERROR_BROKEN_PIPE: the worker's end is closed, and everything it wrote has been read.
      w->open[stream] = false;
      CloseQuietly(&w->streams[stream]);
      return true;
    }
    if (available == 0) return moved;
    char chunk[65536];
    DWORD n = 0;
    const DWORD want = available < sizeof chunk ? available : static_cast<DWORD>(sizeof chunk);
    if (!ReadFile(w->streams[stream], chunk, want, &n, nullptr) || n == 0) {
      w->open[stream] = false;
      CloseQuietly(&w->streams[stream]);
      return true;
    }
    w->received[stream].append(chunk, n);
    moved = true;
  }
  return moved;
}

// The exception codes a crashed process ends with, in words.
std::string ExceptionWords(DWORD code) {
  switch (code) {
    case 0xC0000005: return "an access violation";
    case 0xC00000FD: return "a stack overflow";
    case 0xC0000094: return "an integer division by zero";
    case 0xC000001D: return "an illegal instruction";
    case 0xC0000409: return "a stack buffer overrun";
    case 0xC0000017: return "running out of memory";
    default: return "an exception";
  }
}

// Wine's own export, there only under Wine.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_host_version") != nullptr;
}

// The job that holds every worker; null when the system would not make one (the workers then
// end by the end of their pipes only, between files).
HANDLE WorkerJob() {
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);  // not inheritable: no worker holds it open
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      return static_cast<HANDLE>(nullptr);
    }
    return made;
  }();
  return job;
}

}  // namespace

bool StartPoolWorker(const std::string& self, PoolWorker* w, std::string* error) {
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // [0]: items to the worker; [1..3]: its standard output, standard error and replies. Only the
  // worker's ends are inheritable, and only until it has started.
  HANDLE read[4] = {}, write[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!CreatePipe(&read[i], &write[i], &inherit, 0)) {
      *error = "cannot make a pipe for a worker";
      for (int j = 0; j < i; ++j) {
        CloseHandle(read[j]);
        CloseHandle(write[j]);
      }
      return false;
    }
    SetHandleInformation(i == 0 ? write[i] : read[i], HANDLE_FLAG_INHERIT, 0);
  }
  char replies[32];
  std::snprintf(replies, sizeof replies, "%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(write[3])));
  std::string command = "\"" + self + "\" worker " + replies;
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = read[0];
  start.hStdOutput = write[1];
  start.hStdError = write[2];
  PROCESS_INFORMATION info = {};
  // Suspended until it is in the job, so that not one instruction of it runs outside.
  const BOOL started =
      CreateProcessA(self.c_str(), &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &start, &info);
  CloseHandle(read[0]);
  for (int i = 1; i < 4; ++i) CloseHandle(write[i]);
  if (!started) {
    *error = "cannot start a worker (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(write[0]);
    for (int i = 1; i < 4; ++i) CloseHandle(read[i]);
    return false;
  }
  // A plughost that runs in a job of its own on a system without nested jobs cannot put the
  // worker in another one; the worker then still ends with its pipes.
  if (WorkerJob() != nullptr) AssignProcessToJobObject(WorkerJob(), info.hProcess);
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  w->process = info.hProcess;
  w->input = write[0];
  for (int i = 0; i < 3; ++i) {
    w->streams[i] = read[i + 1];
    w->open[i] = true;
    w->received[i].clear();
  }
  return true;
}

bool SendToWorker(PoolWorker* w, const std::string& bytes) {
  if (w->input == nullptr) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(w->input, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

void CloseWorkerInput(PoolWorker* w) { CloseQuietly(&w->input); }

void AwaitWorkers(const std::vector<PoolWorker*>& workers, int milliseconds) {
  // Polled in steps of a millisecond; a Ctrl-C sets the flag, which ends the wait at the next step.
  for (int waited = 0;; ++waited) {
    bool moved = false;
    for (PoolWorker* w : workers)
      for (int s = 0; s < 3; ++s) moved = ReadAvailable(w, s) || moved;
    if (moved || waited >= milliseconds || plughost::CaughtSignal() != 0) return;
    Sleep(1);
  }
}

void DrainWorker(PoolWorker* w) {
  for (int s = 0; s < 3; ++s) ReadAvailable(w, s);
}

void StopWorker(PoolWorker* w, int) {
  // No signal to pass on: the worker is ended, and the batch removes the temporary files it made.
  if (w->process != nullptr) TerminateProcess(w->process, 128 + 2);
}

WorkerEnd ReapWorker(PoolWorker* w) {
  WorkerEnd end;
  CloseQuietly(&w->input);
  for (int s = 0; s < 3; ++s) {
    w->open[s] = false;
    CloseQuietly(&w->streams[s]);
  }
  if (w->process == nullptr) return end;
  WaitForSingleObject(w->process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(w->process, &code);
  CloseQuietly(&w->process);
  end.status = code;
  if (code >= 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    end.signal = -1;
    end.words = "ended by " + ExceptionWords(code) + " (" + hex + ")";
    return end;
  }
  // A worker never ends with status 0 while it has a file in hand, which is when these words are
  // said. Under Wine that is what a Linux signal from outside leaves: a worker killed by SIGKILL (or
  // ended by another signal Wine does not turn into an exit of its own) reads as status 0.
  if (code == 0 && UnderWine()) {
    end.signal = -1;
    end.words = "killed by a signal (under Wine a program that SIGKILL, say, ended reads as status 0)";
    return end;
  }
  end.words = "ended with status " + std::to_string(code);
  return end;
}

bool RemoveLeftover(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

int PoolProcessors() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

#endif
