// The fault-injection sweep: for opens and saves of small images, plain and Adam7, each host service
// call fails in turn (the 1st, 2nd, ... buffer, handle or pointer allocation, FSRead, seek) until a
// run completes without reaching the failing call; each CheckAbort answers a cancel in turn; and each
// write of a save fails in turn. Every outcome is a clear code, everything is released, a failed save
// leaves no file that claims to be complete, and whatever succeeds is right.
//
// Writes are the plug-in's own (_lwrite on the record's descriptor), not a host service. They are made
// to fail with the process's file-size limit (see testing/WriteLimit.h): the descriptor is an ordinary
// file whose writes fail from a chosen offset on, like a disk that fills up mid-save, so a sweep over
// the offset fails the 1st, 2nd, ... write and every write that straddles the limit.
#include <gtest/gtest.h>

#include "SampleFiles.h"
#include "SweepFailures.h"
#include "testing/MemoryFile.h"
#include "testing/OpenRules.h"
#include "testing/OpenSequence.h"
#include "testing/SaveRules.h"
#include "testing/SaveSequence.h"
#include "testing/WriteLimit.h"

namespace {

using plughost::FaultPlan;
using robust::SweepFailures;

struct Service {
  const char* name;
  int FaultPlan::*index;
  bool open, save;  // used by an open, by a save
};

// The scripting utilities have a test of their own (SaveWithAFailingScriptingUtility).
const Service kServices[] = {{"buffer allocation", &FaultPlan::bufferAlloc, true, true},
                             {"handle allocation", &FaultPlan::handleAlloc, true, true},
                             {"pointer allocation", &FaultPlan::pointerAlloc, true, true},
                             {"FSRead", &FaultPlan::read, true, false},
                             {"seek", &FaultPlan::seek, true, true}};

// No small open or save makes this many calls of one kind; reaching it means the sweep never ends.
const int kMostCalls = 2000;

harness::OpenRecord Open(const std::vector<uint8_t>& bytes, const harness::OpenChoices& choices, intptr_t* slot) {
  harness::MemoryFile file(bytes);
  return harness::RunOpen(file.fd, choices, slot);
}

// The image a successful open must give, from a run with nothing failing.
struct CleanOpen {
  harness::OpenRecord record;
  explicit CleanOpen(const std::vector<uint8_t>& bytes) {
    intptr_t slot = 0;
    record = Open(bytes, {}, &slot);
    harness::ReleaseGlobals(&slot);
  }
};

std::string SameImage(const harness::OpenRecord& r, const harness::OpenRecord& clean) {
  if (r.pixels != clean.pixels || r.palette != clean.palette) return "another image (" + harness::Describe(r) + ")";
  return "";
}

harness::SaveImage RandomImage(int16_t mode, int32_t width, int32_t height, int32_t planes, unsigned seed) {
  harness::SaveImage im;
  im.mode = mode;
  im.width = width;
  im.height = height;
  im.planes = planes;
  std::mt19937 random(seed);
  im.pixels.resize(static_cast<size_t>(im.Stride()) * static_cast<size_t>(height));
  for (uint8_t& b : im.pixels) b = static_cast<uint8_t>(random());
  for (size_t i = 0; i < sizeof im.tables; ++i) im.tables[i] = static_cast<uint8_t>(random());
  return im;
}

struct SaveCase {
  const char* name;
  harness::SaveImage image;
  uint8_t interlace, filter;
};

std::vector<SaveCase> SaveCases() {
  return {
      {"RGB 6x5, adaptive", RandomImage(ModeRGB, 6, 5, 3, 1), 0, FilterAdaptive},
      {"RGBA 5x9 Adam7, Paeth", RandomImage(ModeRGB, 5, 9, 4, 2), 1, FilterPaeth},
      {"gray 9x9 Adam7, Sub", RandomImage(ModeGrayscale, 9, 9, 1, 3), 1, FilterSub},
      {"gray + alpha 7x4, Average", RandomImage(ModeGrayscale, 7, 4, 2, 4), 0, FilterAverage},
      {"indexed 4x4, Up", RandomImage(ModeIndexed, 4, 4, 1, 5), 0, FilterUp},
      {"bitmap 10x3 Adam7", RandomImage(ModeBitmap, 10, 3, 1, 6), 1, FilterNone},
      {"bitmap 13x6", RandomImage(ModeBitmap, 13, 6, 1, 7), 0, FilterNone},
  };
}

harness::SaveChoices Options(const SaveCase& c) {
  harness::SaveChoices choices;
  choices.interlace = c.interlace;
  choices.filter = c.filter;
  return choices;
}

struct SaveRun {
  harness::SaveRecord record;
  std::vector<uint8_t> file;
};

// A save into a fresh file, with writes refused past `writeLimit` bytes when it is not negative.
SaveRun Save(const harness::SaveImage& image, const harness::SaveChoices& choices, int64_t writeLimit = -1) {
  harness::MemoryFile file;
  intptr_t slot = 0;
  SaveRun run;
  if (writeLimit >= 0) {
    const harness::WriteLimit full(writeLimit);
    run.record = harness::RunSave(file.fd, image, choices, &slot);
  } else {
    run.record = harness::RunSave(file.fd, image, choices, &slot);
  }
  harness::ReleaseGlobals(&slot);
  run.file = file.Contents();
  return run;
}

}  // namespace

TEST(FaultSweep, OpenSurvivesEveryFailingHostCall) {
  const robust::SampleFile files[] = {
      robust::MakeSample(6, 5, 8, 2, false, 1 << 20, true), robust::MakeSample(9, 9, 4, 3, true, 1 << 20, true),
      robust::MakeSample(7, 6, 16, 0, false, 16),           robust::MakeSample(5, 7, 8, 4, true, 20),
      robust::MakeSample(11, 3, 1, 0, true),
  };
  for (const robust::SampleFile& sample : files) {
    const CleanOpen clean(sample.bytes);
    ASSERT_TRUE(harness::Succeeded(clean.record)) << sample.name << ": " << harness::Describe(clean.record);
    for (const Service& service : kServices) {
      if (!service.open) continue;
      SweepFailures failures;
      int hits = 0, failed = 0;
      for (int index = 1;; ++index) {
        ASSERT_LT(index, kMostCalls) << sample.name << ", " << service.name;
        harness::OpenChoices choices;
        choices.plan.*service.index = index;
        intptr_t slot = 0;
        const harness::OpenRecord r = Open(sample.bytes, choices, &slot);
        const std::string what = service.name + std::string(" ") + std::to_string(index);
        failures.Note(what, harness::OpenFault(r));
        // Whatever failed before, the same plug-in then opens the file as a fresh one does.
        const harness::OpenRecord again = Open(sample.bytes, {}, &slot);
        harness::ReleaseGlobals(&slot);
        failures.Note(what + ", then a clean open", harness::OpenFault(again));
        failures.Note(what + ", then a clean open", harness::OutcomeMismatch(again, clean.record));
        if (!r.faultHit) {
          // The open made fewer calls than the index: it must have gone as without a plan.
          if (!harness::Succeeded(r)) failures.Note(what, "failed with nothing failing (" + harness::Describe(r) + ")");
          failures.Note(what, SameImage(r, clean.record));
          break;
        }
        ++hits;
        if (harness::Succeeded(r)) {
          failures.Note(what, SameImage(r, clean.record));  // a refusal it could bear loses nothing
        } else {
          ++failed;
        }
      }
      EXPECT_EQ(failures.count, 0) << sample.name << ", " << service.name << ": " << failures.Report();
      // Every service is used by an open, and every failure of one costs the open.
      EXPECT_GT(hits, 0) << sample.name << ", " << service.name;
      EXPECT_EQ(failed, hits) << sample.name << ", " << service.name;
    }
  }
}

TEST(FaultSweep, OpenAbandonedAfterEveryContinue) {
  // The host may stop a read at any point (the user closed the document) and go straight to read
  // finish; the same plug-in then opens the next file as a fresh one would.
  const robust::SampleFile files[] = {robust::MakeSample(6, 5, 8, 2, false), robust::MakeSample(9, 9, 4, 3, true),
                                      robust::MakeSample(5, 7, 16, 6, true, 20)};
  for (const robust::SampleFile& sample : files) {
    const CleanOpen clean(sample.bytes);
    ASSERT_TRUE(harness::Succeeded(clean.record)) << sample.name;
    SweepFailures failures;
    for (int32_t after = 1; after < clean.record.continueCalls; ++after) {
      harness::OpenChoices choices;
      choices.giveUpAfter = after;
      intptr_t slot = 0;
      const harness::OpenRecord r = Open(sample.bytes, choices, &slot);
      const std::string what = "given up after " + std::to_string(after) + " continue calls";
      failures.Note(what, harness::OpenFault(r));
      if (!r.gaveUp) failures.Note(what, "the read ended before the host gave up (" + harness::Describe(r) + ")");
      const harness::OpenRecord again = Open(sample.bytes, {}, &slot);
      harness::ReleaseGlobals(&slot);
      failures.Note(what + ", then a clean open", harness::OutcomeMismatch(again, clean.record));
    }
    EXPECT_EQ(failures.count, 0) << sample.name << ": " << failures.Report();
  }
}

TEST(FaultSweep, SaveSurvivesEveryFailingHostCall) {
  for (const SaveCase& c : SaveCases()) {
    for (bool documentBlock : {true, false}) {
      for (const Service& service : kServices) {
        SweepFailures failures;
        int hits = 0;
        for (int index = 1;; ++index) {
          ASSERT_LT(index, kMostCalls) << c.name << ", " << service.name;
          harness::SaveChoices choices = Options(c);
          choices.documentBlock = documentBlock;
          choices.plan.*service.index = index;
          const SaveRun run = Save(c.image, choices);
          const std::string what = std::string(service.name) + " " + std::to_string(index) +
                                   (documentBlock ? "" : ", no file-info block from the host");
          failures.Note(what, harness::SaveFault(run.record, c.image, run.file, false));
          if (harness::Succeeded(run.record)) failures.Note(what, harness::RoundTripMismatch(c.image, choices, run.file));
          if (!run.record.faultHit) {
            if (!harness::Succeeded(run.record)) failures.Note(what, "failed with nothing failing");
            break;
          }
          ++hits;
        }
        EXPECT_EQ(failures.count, 0) << c.name << ", " << service.name << ": " << failures.Report();
        if (service.save) {
          EXPECT_GT(hits, 0) << c.name << ", " << service.name;
        } else {
          EXPECT_EQ(hits, 0) << c.name << ", " << service.name;
        }
      }
    }
  }
}

TEST(FaultSweep, SaveWithAFailingScriptingUtility) {
  // Write finish hands the options back through UtilWriteDescriptors, the save's one scripting call.
  for (const SaveCase& c : SaveCases()) {
    harness::SaveChoices choices = Options(c);
    choices.plan.scripting = 1;
    const SaveRun run = Save(c.image, choices);
    EXPECT_TRUE(run.record.faultHit) << c.name;
    EXPECT_NE(run.record.finishResult, ResultOk) << c.name << ": the host's refusal is passed on";
    const harness::SaveRecord& s = run.record;
    EXPECT_EQ(s.afterFinish.buffersHeld, 0) << c.name;
    EXPECT_EQ(s.afterFinish.pointersHeld, 0) << c.name;
    EXPECT_TRUE(s.hostErrors.empty()) << c.name;
    choices.plan.scripting = 2;
    EXPECT_TRUE(harness::Succeeded(Save(c.image, choices).record)) << c.name << ": one scripting call only";
  }
}

// When the options cannot be handed back at write finish, the file is already complete (the
// hand-back is write finish's last step) and write finish answers the scripting code; the host
// decides what to do with the file. SaveWithAFailingScriptingUtility covers that nothing is held.

TEST(FaultSweep, SaveCancelledAtEveryCheck) {
  for (const SaveCase& c : SaveCases()) {
    if (c.interlace) continue;  // see SaveOfAnAdam7ImageIsNeverCancelled
    SweepFailures failures;
    int cancels = 0;
    for (int at = 1;; ++at) {
      ASSERT_LT(at, kMostCalls) << c.name;
      harness::SaveChoices choices = Options(c);
      choices.abortAt = at;
      const SaveRun run = Save(c.image, choices);
      const std::string what = "cancel at check " + std::to_string(at);
      failures.Note(what, harness::SaveFault(run.record, c.image, run.file, false));
      if (!run.record.cancelAnswered) {
        if (!harness::Succeeded(run.record)) failures.Note(what, "failed without a cancel");
        failures.Note(what, harness::RoundTripMismatch(c.image, choices, run.file));
        break;
      }
      ++cancels;
      if (run.record.finishResult != ResultUserCancelled)
        failures.Note(what, "write finish answered " + std::to_string(run.record.finishResult));
    }
    EXPECT_EQ(failures.count, 0) << c.name << ": " << failures.Report();
    // The host is asked once before each row.
    EXPECT_EQ(cancels, c.image.height) << c.name;
  }
}

// An interlaced save never asks the host whether the user has cancelled: once started it runs to
// the end, and a host that would answer "cancel" changes nothing.
TEST(FaultSweep, SaveOfAnAdam7ImageIsNeverCancelled) {
  for (const SaveCase& c : SaveCases()) {
    if (!c.interlace) continue;
    harness::SaveChoices choices = Options(c);
    choices.abortAt = 1;
    const SaveRun run = Save(c.image, choices);
    EXPECT_EQ(run.record.abortCalls, 0) << c.name;
    EXPECT_TRUE(harness::Succeeded(run.record)) << c.name;
    EXPECT_EQ(harness::RoundTripMismatch(c.image, choices, run.file), "") << c.name;
  }
}

TEST(FaultSweep, SaveAbandonedAfterEveryContinue) {
  // A save the host stops part way (and then ends with write finish) is a failed save.
  for (const SaveCase& c : SaveCases()) {
    const SaveRun clean = Save(c.image, Options(c));
    ASSERT_TRUE(harness::Succeeded(clean.record)) << c.name;
    SweepFailures failures;
    for (int32_t after = 1; after < clean.record.continueCalls; ++after) {
      harness::SaveChoices choices = Options(c);
      choices.giveUpAfter = after;
      const SaveRun run = Save(c.image, choices);
      const std::string what = "stopped after " + std::to_string(after) + " continue calls";
      failures.Note(what, harness::SaveFault(run.record, c.image, run.file, false));
      if (!run.record.stoppedByHost) failures.Note(what, "ended before the host stopped it");
      if (run.record.finishResult == ResultOk) failures.Note(what, "write finish answered 0");
    }
    EXPECT_EQ(failures.count, 0) << c.name << ": " << failures.Report();
  }
}

TEST(FaultSweep, SaveWithEveryWriteFailing) {
  for (const SaveCase& c : SaveCases()) {
    const SaveRun clean = Save(c.image, Options(c));
    ASSERT_TRUE(harness::Succeeded(clean.record)) << c.name << ": " << harness::Describe(clean.record);
    const int64_t size = static_cast<int64_t>(clean.file.size());
    SweepFailures failures;
    for (int64_t limit = 0; limit <= size; ++limit) {
      const SaveRun run = Save(c.image, Options(c), limit);
      const std::string what = "writes refused from byte " + std::to_string(limit) + " of " + std::to_string(size);
      failures.Note(what, harness::SaveFault(run.record, c.image, run.file, true));
      if (limit < size && harness::Succeeded(run.record)) failures.Note(what, "succeeded on a short disk");
      if (limit == size) {
        if (!harness::Succeeded(run.record)) failures.Note(what, "failed with room for the whole file");
        failures.Note(what, harness::RoundTripMismatch(c.image, Options(c), run.file));
      }
    }
    EXPECT_EQ(failures.count, 0) << c.name << ": " << failures.Report();
  }
}
