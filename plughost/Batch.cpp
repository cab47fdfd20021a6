// Batch work: a pool of worker processes, each loading the plug-in once and converting one file
// after another under the same output rules as a single run. A worker that dies costs the file it
// was on, whose temporary files are removed, and a new worker takes its place; the batch stops only
// when plughost itself is told to, and then passes the signal on and waits for its workers. A
// terminal shows one progress line; the JSON lines come in input order; the end gives a summary.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BatchPool.h"
#include "Batch.h"
#include "ExitStatus.h"
#include "PluginPath.h"
#include "HostConsole.h"
#include "HostProgress.h"
#include "Messages.h"
#include "PrintableBytes.h"
#include "WorkerProtocol.h"

namespace {

// How long one wait on the workers' pipes lasts at most: a signal that slips in just before the
// wait begins is still seen within this time.
const int kWaitMilliseconds = 50;

enum class Fate { Waiting, Running, Converted, Failed, Interrupted };

struct Slot {
  PoolWorker worker;
  bool alive = false;
  bool busy = false;
  bool inputClosed = false;
  bool leaving = false;  // it was signalled, finished its item cancelled, and ends: no more work for it
  bool retired = false;  // no worker could be started for it while others run: the batch goes on without it
  size_t item = 0;
  std::vector<std::string> temporaries;  // made for the item in hand, as the worker told
};

struct Batch {
  explicit Batch(const std::vector<BatchRun>& r) : runs(r), fates(r.size(), Fate::Waiting), json(r.size()) {}
  const std::vector<BatchRun>& runs;
  std::vector<Fate> fates;
  std::vector<std::string> json;  // each item's JSON lines, with their file and output keys
  size_t printedJson = 0, finished = 0, failed = 0;
  bool drawn = false, stopping = false;
  bool shrunk = false;  // fewer workers than asked for could be started, and the batch said so

  void Draw() {
    if (!drawn) return;
    std::fprintf(stderr, "\r\033[Kplughost: %zu of %zu done, %zu failed", finished, runs.size(), failed);
    std::fflush(stderr);
  }
  // One line of words: the progress line is cleared first and drawn again below it.
  void Say(std::string line) {
    // A Windows worker's text-mode standard error ends its lines with CR LF; ours adds the CR again.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.erase(line.size() - 2, 1);
    if (drawn) std::fputs("\r\033[K", stderr);
    std::fwrite(line.data(), 1, line.size(), stderr);
    if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
    Draw();
  }
  // The whole lines a worker wrote on its standard error; with `all`, the rest too.
  void Relay(std::string* text, bool all) {
    size_t from = 0;
    for (size_t end; (end = text->find('\n', from)) != std::string::npos; from = end + 1)
      Say(text->substr(from, end + 1 - from));
    text->erase(0, from);
    if (all && !text->empty()) {
      Say(*text);
      text->clear();
    }
  }
  // The JSON lines of every item whose earlier items are all done, in input order.
  void PrintJson(bool all) {
    while (printedJson < runs.size() &&
           (all || (fates[printedJson] != Fate::Waiting && fates[printedJson] != Fate::Running))) {
      std::fputs(json[printedJson].c_str(), stdout);
      ++printedJson;
    }
    std::fflush(stdout);
  }
  void Keep(size_t item, const std::string& lines, bool written) {
    size_t from = 0;
    for (size_t end; from < lines.size(); from = end + 1) {
      end = lines.find('\n', from);
      if (end == std::string::npos) end = lines.size();
      const std::string line = lines.substr(from, end - from);
      nlohmann::ordered_json given = nlohmann::ordered_json::parse(line, nullptr, false);
      if (!given.is_object()) {
        json[item] += line + "\n";
        continue;
      }
      // Which file the line is about, and where its picture went (null when nothing was written).
      // A file name need not be UTF-8: it is written in JsonName's reversible form.
      nlohmann::ordered_json rest = nlohmann::ordered_json::object();
      for (auto& [key, value] : given.items())
        if (key != "file" && key != "output") rest[key] = value;
      json[item] += JsonLineWithNames({{"file", &runs[item].input}, {"output", written ? &runs[item].output : nullptr}},
                                      rest) +
                    "\n";
    }
  }
  void Finish(size_t item, Fate fate) {
    fates[item] = fate;
    if (fate == Fate::Interrupted) return;
    ++finished;
    if (fate == Fate::Failed) ++failed;
    Draw();
  }
};

int SignalNumber(const std::string& name) {
  // Linux's numbers; the Windows worker fakes the two that matter (a kill, a crash) by their number.
  const struct {
    const char* name;
    int number;
  } known[] = {{"KILL", 9}, {"SEGV", 11}, {"ABRT", 6}, {"TERM", 15}};
  const std::string bare = name.compare(0, 3, "SIG") == 0 ? name.substr(3) : name;
  for (const auto& k : known)
    if (bare == k.name) return k.number;
  return 0;
}

// The item's reply 'D' came: what it wrote before is all in the pipes now.
void ItemDone(Batch* batch, Slot* slot, int status) {
  DrainWorker(&slot->worker);
  batch->Relay(&slot->worker.received[WorkerErr], true);
  batch->Keep(slot->item, slot->worker.received[WorkerOut], status == ExitOk);
  slot->worker.received[WorkerOut].clear();
  const bool interrupted = batch->stopping && (status == ExitInterrupted || status > 128);
  batch->Finish(slot->item, status == ExitOk ? Fate::Converted : interrupted ? Fate::Interrupted : Fate::Failed);
  slot->busy = false;
  slot->temporaries.clear();
  // A worker that a signal made cancel its item ends after it: the next item waits for a new worker.
  if (status == ExitInterrupted || status > 128) {
    slot->leaving = true;
    CloseWorkerInput(&slot->worker);
    slot->inputClosed = true;
  }
}

// The worker's reply pipe ended: it is gone. The item it was on, if any, failed with it; the
// temporary files it made for that item are removed.
void WorkerGone(Batch* batch, Slot* slot, bool json) {
  DrainWorker(&slot->worker);
  batch->Relay(&slot->worker.received[WorkerErr], true);
  const WorkerEnd end = ReapWorker(&slot->worker);
  slot->alive = false;
  slot->inputClosed = false;
  slot->leaving = false;
  if (!slot->busy) return;
  slot->busy = false;
  const BatchRun& run = batch->runs[slot->item];
  size_t removed = 0;
  for (const std::string& path : slot->temporaries) removed += RemoveLeftover(path) ? 1 : 0;
  slot->temporaries.clear();
  slot->worker.received[WorkerOut].clear();
  if (batch->stopping) {
    batch->Finish(slot->item, Fate::Interrupted);
    return;
  }
  batch->Say("plughost: " + plughost::NameWords(run.input) + ": its worker was " + end.words + "; " +
             (removed != 0 ? "its temporary file was removed, and " : "") + "nothing was written to " +
             plughost::NameWords(run.output));
  if (json) {
    nlohmann::ordered_json line;
    line["result"] = nullptr;
    line["error"] = "its worker was " + end.words;
    batch->json[slot->item] = JsonLineWithNames({{"file", &run.input}, {"output", nullptr}}, line) + "\n";
  }
  batch->Finish(slot->item, Fate::Failed);
}

// A signal to plughost: every worker gets it and is told that no more work comes.
void Stop(Batch* batch, std::vector<Slot>* slots) {
  batch->stopping = true;
  for (Slot& s : *slots) {
    if (!s.alive) continue;
    StopWorker(&s.worker, plughost::CaughtSignal());
    CloseWorkerInput(&s.worker);
    s.inputClosed = true;
  }
}

}  // namespace

bool ApplyWorkerDeaths(const std::vector<std::string>& deaths, std::vector<BatchRun>* runs) {
  for (const std::string& death : deaths) {
    const size_t colon = death.rfind(':');
    const int signal = colon == std::string::npos ? 0 : SignalNumber(death.substr(colon + 1));
    bool found = false;
    for (BatchRun& run : *runs) {
      if (signal == 0 || run.input != death.substr(0, colon)) continue;
      run.dieBy = signal;
      found = true;
    }
    if (!found) {
      std::fprintf(stderr, "plughost: --worker-dies-on %s: no such input and signal\n", death.c_str());
      return false;
    }
  }
  return true;
}

int RunBatch(const std::vector<BatchRun>& runs, int jobs, bool progress, bool quiet) {
  plughost::InstallInterruptHandler();
  const std::string self = SelfPath();
  bool json = false;
  for (const BatchRun& run : runs)
    for (const std::string& a : run.arguments) json = json || a == "--json";
  size_t workers = static_cast<size_t>(jobs > 0 ? jobs : PoolProcessors());
  if (workers > runs.size()) workers = runs.size();
  Batch batch(runs);
  batch.drawn = progress && plughost::ErrorStreamIsTerminal();
  std::vector<Slot> slots(workers);
  size_t next = 0;
  batch.Draw();
  for (;;) {
    if (!batch.stopping && plughost::CaughtSignal() != 0) Stop(&batch, &slots);
    for (Slot& s : slots) {
      if (batch.stopping || s.busy || s.leaving || s.retired) continue;
      if (next < runs.size()) {
        if (!s.alive) {
          std::string error;
          if (!StartPoolWorker(self, &s.worker, &error)) {
            // Another worker is at work (under a low `ulimit -n` the pipes run out): the batch goes
            // on with those it has, and no file fails for a worker that could not be had.
            size_t running = 0;
            for (const Slot& other : slots) running += other.alive ? 1 : 0;
            if (running > 0) {
              s.retired = true;
              if (!batch.shrunk)
                batch.Say("plughost: " + std::to_string(running) + " of " + std::to_string(slots.size()) +
                          " workers could be started (" + error + "); the batch goes on with " +
                          (running == 1 ? "it" : "them"));
              batch.shrunk = true;
              continue;
            }
            // Without a worker the file cannot be converted; the next one may fare better.
            batch.Say("plughost: " + plughost::NameWords(runs[next].input) + ": " + plughost::NameWords(error));
            batch.Finish(next++, Fate::Failed);
            continue;
          }
          s.alive = true;
        }
        WorkItem item;
        item.arguments = runs[next].arguments;
        item.dieBy = runs[next].dieBy;
        s.item = next++;
        s.busy = true;
        batch.fates[s.item] = Fate::Running;
        // A worker that is gone shows it on its reply pipe, and the item fails there.
        SendToWorker(&s.worker, EncodeWorkItem(item));
      } else if (s.alive && !s.inputClosed) {
        CloseWorkerInput(&s.worker);
        s.inputClosed = true;
      }
    }
    std::vector<PoolWorker*> active;
    for (Slot& s : slots)
      if (s.alive) active.push_back(&s.worker);
    if (active.empty()) {
      if (batch.stopping || next >= runs.size()) break;
      continue;
    }
    AwaitWorkers(active, kWaitMilliseconds);
    for (Slot& s : slots) {
      if (!s.alive) continue;
      WorkerReply reply;
      while (TakeReply(&s.worker.received[WorkerReplies], &reply)) {
        if (reply.kind == 'T' && s.busy) s.temporaries.push_back(reply.text);
        if (reply.kind == 'D' && s.busy) ItemDone(&batch, &s, std::atoi(reply.text.c_str()));
      }
      batch.Relay(&s.worker.received[WorkerErr], false);
      if (!s.worker.open[WorkerReplies]) WorkerGone(&batch, &s, json);
    }
    batch.PrintJson(false);
  }
  batch.PrintJson(true);
  if (batch.drawn) std::fprintf(stderr, "\r\033[K");
  size_t stopped = 0;
  for (Fate f : batch.fates) stopped += f == Fate::Waiting || f == Fate::Interrupted ? 1 : 0;
  // -q keeps the names of the files that failed and an interruption, not the count of a batch that went well.
  if (!quiet || stopped != 0)
    std::fprintf(stderr, "plughost: %zu converted, %zu failed%s\n", batch.finished - batch.failed, batch.failed,
                 stopped != 0 ? (", " + std::to_string(stopped) + " not converted (interrupted)").c_str() : "");
  for (size_t i = 0; i < runs.size(); ++i)
    if (batch.fates[i] == Fate::Failed) std::fprintf(stderr, "plughost: failed: %s\n", plughost::NameWords(runs[i].input).c_str());
  if (batch.stopping) return ExitInterrupted;
  return batch.failed == 0 && stopped == 0 ? ExitOk : ExitPluginFailed;
}
