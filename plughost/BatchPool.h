// The batch's worker processes as the system sees them: starting one with its four pipes (work
// items in; standard output, standard error and replies out), waiting on all their pipes at once,
// passing a signal on, and collecting how each one ended. The scheduling is Batch.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The three streams a worker writes, in this order in `PoolWorker::streams`.
enum WorkerStream { WorkerOut = 0, WorkerErr = 1, WorkerReplies = 2 };

struct PoolWorker {
#if defined(_WIN32)
  void* process = nullptr;
  void* input = nullptr;
  void* streams[3] = {nullptr, nullptr, nullptr};
#else
  int process = -1;
  int input = -1;
  int streams[3] = {-1, -1, -1};
#endif
  bool open[3] = {false, false, false};  // a stream not yet at its end
  std::string received[3];              // what arrived and is not yet taken
};

// How a worker process ended: by a signal (POSIX), by an exception or an unusual status (Windows),
// or with an exit status.
struct WorkerEnd {
  int signal = 0;
  uint32_t status = 0;
  std::string words;  // "killed by SIGKILL", "ended by an access violation (0xC0000005)", "ended with status 3"
};

// Starts `self worker` with its pipes; false with the reason.
bool StartPoolWorker(const std::string& self, PoolWorker* worker, std::string* error);
// Writes the whole of `bytes` to the worker's input; false when the worker is gone.
bool SendToWorker(PoolWorker* worker, const std::string& bytes);
// Closes the worker's input: a worker that is waiting for an item then ends.
void CloseWorkerInput(PoolWorker* worker);
// Waits up to `milliseconds` for any of the workers' streams to have bytes or reach their end,
// and appends what is there. Returns early (having read nothing, perhaps) when a signal arrives.
void AwaitWorkers(const std::vector<PoolWorker*>& workers, int milliseconds);
// Appends whatever the worker's streams hold right now, without waiting.
void DrainWorker(PoolWorker* worker);
// Passes a caught signal on to the worker (on Windows, where there is none to pass, ends it).
void StopWorker(PoolWorker* worker, int signal);
// Waits for the worker's end, closes what is left of its pipes, and tells how it ended.
WorkerEnd ReapWorker(PoolWorker* worker);
// Removes a temporary file a worker left; true when it was there and is gone.
bool RemoveLeftover(const std::string& path);
// The number of processors, for the default number of workers.
int PoolProcessors();
