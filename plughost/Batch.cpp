// Batch work: one plughost process per file, a few at a time, each under the same output rules as a
// single run. A terminal shows one progress line for the batch; the end gives a summary.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "HostConsole.h"
#include "HostProgress.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Turns ready argument lists into child processes of the same executable and folds their exit
// statuses into one. RunBatch keeps up to the wanted number of workers going: Start launches one,
// WaitAny blocks until one ends, and the freed place goes to the next run. Start and WaitAny each
// have a Windows and a POSIX form with the same parameters, so the scheduling loop is shared.
// BatchOutputs stands apart and works on names alone.
extern char** environ;
#endif

namespace {

struct Worker {
#if defined(_WIN32)
  intptr_t process = -1;
#else
  pid_t process = -1;
#endif
  // Position in both `runs` and `inputs`; a worker's place in the running list shifts as others
  // are erased, so it cannot serve for this.
  size_t index = 0;
};

#if defined(_WIN32)
// The C runtime joins the arguments with spaces; each is quoted as the runtime's parser reads it.
std::string Quoted(const std::string& a) {
  // An empty argument must still be quoted, or it would vanish from the joined command line.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string q = "\"";
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      q.append(backslashes * 2 + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    q += c;
  }
  // Backslashes at the end are doubled, since the closing quote follows them: `C:\my dir\` ends in
  // `\\"`, and the quote still closes the argument.
  q.append(backslashes, '\\');
  return q + "\"";
}

bool Start(const std::string& self, const std::vector<std::string>& arguments, Worker* w) {
  std::vector<std::string> quoted = {Quoted(self)};
  for (const std::string& a : arguments) quoted.push_back(Quoted(a));
  std::vector<const char*> argv;
  // Pointers are taken only once `quoted` is complete, because a later push_back could move the
  // strings.
  for (const std::string& a : quoted) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  w->process = _spawnv(_P_NOWAIT, self.c_str(), argv.data());
  return w->process != -1;
}

// Waits for any worker; answers its position and status.
bool WaitAny(std::vector<Worker>* running, size_t* which, int* status) {
  for (;;) {
    for (size_t i = 0; i < running->size(); ++i) {
      int code = 0;
      // Each worker gets a wait of up to 50 ms in turn. An empty list would loop forever, so
      // RunBatch checks for that first.
      if (WaitForSingleObject(reinterpret_cast<HANDLE>((*running)[i].process), 50) == WAIT_OBJECT_0) {
        _cwait(&code, (*running)[i].process, 0);
        *which = i;
        *status = code;
        return true;
      }
    }
  }
}
#else
bool Start(const std::string& self, const std::vector<std::string>& arguments, Worker* w) {
  std::vector<char*> argv = {const_cast<char*>(self.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawn(&w->process, self.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

bool WaitAny(std::vector<Worker>* running, size_t* which, int* status) {
  for (;;) {
    int code = 0;
    const pid_t done = waitpid(-1, &code, 0);
    if (done < 0) {
      if (errno == EINTR) {
        // A signal to plughost alone goes on to the workers, which clean up as plughost does.
        if (plughost::CaughtSignal() != 0)
          for (Worker& w : *running) kill(w.process, plughost::CaughtSignal());
        continue;
      }
      return false;
    }
    // A child that is not in the list is passed over. One killed by a signal reports 128 plus its
    // number, so signal 9 gives 137.
    for (size_t i = 0; i < running->size(); ++i) {
      if ((*running)[i].process != done) continue;
      *which = i;
      *status = WIFEXITED(code) ? WEXITSTATUS(code) : 128 + (WIFSIGNALED(code) ? WTERMSIG(code) : 0);
      return true;
    }
  }
}
#endif

// Answers at least 1, for with no places RunBatch could start nothing.
int Processors() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
#else
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
#endif
}

}  // namespace

int RunBatch(const std::vector<std::vector<std::string>>& runs, const std::vector<std::string>& inputs, int jobs,
             bool progress) {
  plughost::InstallInterruptHandler();
  const std::string self = SelfPath();
  const int workers = jobs > 0 ? jobs : Processors();
  const bool drawn = progress && plughost::ErrorStreamIsTerminal();
  std::vector<Worker> running;
  std::vector<std::string> failed;
  size_t next = 0, done = 0;
  bool interrupted = false;
  auto draw = [&] {
    if (!drawn) return;
    std::fprintf(stderr, "\r\033[Kplughost: %zu of %zu done, %zu failed", done, runs.size(), failed.size());
    std::fflush(stderr);
  };
  draw();
  while (done < runs.size()) {
    // After an interruption no new run starts, but the outer loop goes on collecting those still
    // running.
    while (!interrupted && next < runs.size() && static_cast<int>(running.size()) < workers) {
      Worker w;
      w.index = next;
      if (!Start(self, runs[next], &w)) {
        std::fprintf(stderr, "\nplughost: %s: cannot start a worker\n", inputs[next].c_str());
        failed.push_back(inputs[next]);
        // A run that could not start counts as done and as failed, which keeps the summary's
        // subtraction right: 5 done with 2 failed gives 3 converted.
        ++done;
      } else {
        running.push_back(w);
      }
      ++next;
    }
    if (running.empty()) break;
    size_t which = 0;
    int status = 0;
    if (!WaitAny(&running, &which, &status)) break;
    // Read before the erase, which moves later workers into this position.
    const size_t index = running[which].index;
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(which));
    ++done;
    if (status != 0) failed.push_back(inputs[index]);
    // A worker ended by a signal stops further starts even if plughost caught none itself.
    if (status >= 128 || plughost::CaughtSignal() != 0) interrupted = true;
    draw();
  }
  if (drawn) std::fprintf(stderr, "\r\033[K");
  const size_t skipped = runs.size() - done;
  std::fprintf(stderr, "plughost: %zu converted, %zu failed%s\n", done - failed.size(), failed.size(),
               skipped != 0 ? (", " + std::to_string(skipped) + " not started (interrupted)").c_str() : "");
  for (const std::string& f : failed) std::fprintf(stderr, "plughost: failed: %s\n", f.c_str());
  // The interrupted status needs a signal caught here; a worker's own death by signal ends as an
  // ordinary failure.
  if (interrupted && plughost::CaughtSignal() != 0) return ExitInterrupted;
  return failed.empty() && skipped == 0 ? ExitOk : ExitPluginFailed;
}

namespace {

std::string Stem(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot is no extension: `.png` stays whole, while `a.tar.png` becomes `a.tar`.
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace

bool BatchOutputs(const std::vector<std::string>& inputs, const std::string& directory, const char* extension,
                  std::vector<std::string>* outputs) {
  outputs->clear();
  for (const std::string& input : inputs) {
    if (input == "-") {
      std::fprintf(stderr, "plughost: -d takes files, not standard input\n");
      return false;
    }
    const std::string output = directory + "/" + Stem(input) + extension;
    // Folders are gone from the names by now, so `a/x.png` and `b/x.png` clash here.
    for (const std::string& other : *outputs) {
      if (other == output) {
        std::fprintf(stderr, "plughost: %s: two inputs would both be written to %s\n", input.c_str(), output.c_str());
        return false;
      }
    }
    outputs->push_back(output);
  }
  return true;
}
