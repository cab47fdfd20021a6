// The scripting utilities with real descriptors: the block and token the callback gets, keys and
// enumerations read in order, what a write leaves with the host, results passed through, tokens
// that outlive their call, and the planned scripting fault. Also the display settings every
// record carries.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "HostDescriptors.h"
#include "HostErrors.h"
#include "HostFaults.h"
#include "HostRecord.h"
#include "PluginLibrary.h"

using plughost::DescriptorItem;

namespace {

// What the callback saw and did, for the test to look at afterwards.
struct Seen {
  int calls = 0;
  void* globals = nullptr;
  // Starting at -1 keeps a field the callback never stored apart from the real values 0 and 1.
  int16_t dialogRequest = -1, writeFlag = -1;
  bool suitesGiven = false;
  ScriptToken token = nullptr;
  // Filled side by side with enumResults, one entry per item read, so the same index in each list
  // speaks of the same item.
  std::vector<uint32_t> keys, types, values;
  std::vector<int16_t> enumResults;
  int16_t answer = 0;  // the result the callback stores
  // Like answer, this is set by the test before the call and read by Writer. The other fields are
  // filled by the callbacks.
  std::vector<DescriptorItem> toWrite;
  std::vector<int16_t> writeResults;
};

// Held in a variable of the file and not reached through the globals pointer, because that pointer
// is itself one of the things tested.
Seen seen;

// Reads items until ReadNextKey answers 0, and tries each one as an enumeration whatever its type.
// It goes on after a refused item, so the lists show what happened to every key. The return value
// is true only when the stored result is 0.
uint8_t HOSTCALL Reader(void* globals, ScriptParamsBlock* block, ScriptToken* token, int16_t* result) {
  ++seen.calls;
  seen.globals = globals;
  seen.dialogRequest = block->dialogRequest;
  seen.writeFlag = block->writeFlag;
  seen.suitesGiven = block->readSuite != nullptr && block->writeSuite != nullptr &&
                     block->readSuite->ReadNextKey != nullptr && block->readSuite->ReadEnum != nullptr;
  seen.token = *token;
  uint32_t key = 0, type = 0;
  // Starts at a value other than 0, so that the check on the first item shows that ReadNextKey
  // really stores the flags.
  int32_t flags = 7;
  while (block->readSuite->ReadNextKey(*token, &key, &type, &flags)) {
    seen.keys.push_back(key);
    seen.types.push_back(type);
    EXPECT_EQ(flags, 0);
    // Set again for each item: if ReadEnum refuses one, this value stays and shows that nothing
    // was stored.
    uint32_t value = 0xDEADBEEF;
    seen.enumResults.push_back(block->readSuite->ReadEnum(*token, &value));
    seen.values.push_back(value);
  }
  *result = seen.answer;
  return seen.answer == 0;
}

// Writes the items of seen.toWrite in order, going on even if one is refused, and only then gives
// its result. With an empty toWrite it just answers, which is how the tests of results and faults
// use it.
uint8_t HOSTCALL Writer(void*, ScriptParamsBlock* block, ScriptToken* token, int16_t* result) {
  ++seen.calls;
  seen.writeFlag = block->writeFlag;
  seen.token = *token;
  for (const DescriptorItem& item : seen.toWrite)
    seen.writeResults.push_back(block->writeSuite->WriteEnum(*token, item.key, item.type, item.value));
  *result = seen.answer;
  return seen.answer == 0;
}

// Fields other than these three keep the defaults of DescriptorItem.
DescriptorItem Enum(uint32_t key, uint32_t type, uint32_t value) {
  DescriptorItem item;
  item.key = key, item.type = type, item.value = value;
  return item;
}

// Must be made before a test sets seen.answer, seen.toWrite or a fault plan, because the
// constructor wipes all of them. In loops it is made anew on each pass, so counts of calls and
// errors start from zero every time.
struct Fresh {
  Fresh() {
    seen = Seen{};
    plughost::SetFaultPlan({});
    plughost::ClearHostErrors();
  }
};

}  // namespace

TEST(Descriptors, ReadHandsTheCallbackItsBlockAndTheItemsInOrder) {
  struct Case {
    const char* what;
    int16_t dialogRequest;
    std::vector<DescriptorItem> items;
  };
  const Case cases[] = {
      {"no keys, no dialog", 0, {}},
      {"no keys, dialog", 1, {}},
      {"both save options", 0, {Enum(0x50474954, 0x50474954, 0x50474941), Enum(0x504E4766, 0x504E4766, 0x50475074)}},
      {"one option, dialog", 1, {Enum(0x504E4766, 0x504E4766, 0x50474164)}},
  };
  for (const Case& c : cases) {
    Fresh fresh;
    const uint32_t id = plughost::NewDescriptor(c.dialogRequest);
    ASSERT_NE(id, 0u) << c.what;
    for (const DescriptorItem& item : c.items) plughost::AddEnumItem(id, item.key, item.type, item.value);
    // Only its address matters: the host has to hand it to the callback unchanged.
    int globals = 0;
    // No callback here answers 99, so a 0 found afterwards must have been stored by the call.
    int16_t result = 99;
    EXPECT_EQ(UtilReadDescriptors(&globals, id, 0, Reader, &result), 0) << c.what;
    EXPECT_EQ(result, 0) << c.what;
    EXPECT_EQ(seen.calls, 1) << c.what;
    EXPECT_EQ(seen.globals, &globals) << c.what;
    EXPECT_EQ(seen.dialogRequest, c.dialogRequest) << c.what;
    EXPECT_EQ(seen.writeFlag, 0) << c.what;
    EXPECT_TRUE(seen.suitesGiven) << c.what;
    EXPECT_NE(seen.token, nullptr) << c.what;
    // Stops the test on a wrong count, as the loop below would otherwise index past the end of the
    // lists.
    ASSERT_EQ(seen.keys.size(), c.items.size()) << c.what;
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(seen.keys[i], c.items[i].key) << c.what;
      EXPECT_EQ(seen.types[i], c.items[i].type) << c.what;
      EXPECT_EQ(seen.enumResults[i], 0) << c.what;
      EXPECT_EQ(seen.values[i], c.items[i].value) << c.what;
    }
    EXPECT_EQ(plughost::LiveTokenCount(), 0) << c.what << ": the token is retired with the call";
    EXPECT_EQ(plughost::HostErrorCount(), 0) << c.what;
    plughost::DisposeDescriptor(id);
  }
}

TEST(Descriptors, ReadEnumRefusesAnItemThatIsNotAnEnumeration) {
  Fresh fresh;
  const uint32_t id = plughost::NewDescriptor(0);
  // The integer comes first on purpose: its refusal must not keep the enumeration behind it from
  // being read.
  plughost::AddIntegerItem(id, 0x50474954, 5);
  plughost::AddEnumItem(id, 0x504E4766, 0x504E4766, 0x50475362);
  int16_t result = 0;
  UtilReadDescriptors(nullptr, id, 0, Reader, &result);
  ASSERT_EQ(seen.enumResults.size(), 2u);
  EXPECT_EQ(seen.enumResults[0], plughost::kNotAnEnumeration);
  EXPECT_EQ(seen.values[0], 0xDEADBEEFu) << "nothing is stored for a refused item";
  EXPECT_EQ(seen.enumResults[1], 0);
  EXPECT_EQ(seen.values[1], 0x50475362u);
  plughost::DisposeDescriptor(id);
}

TEST(Descriptors, TheCallbacksResultIsStoredAndReturned) {
  // Negative and positive codes alike must come through unchanged, both as the return value and in
  // result. For the three that are not 0 the callbacks also return false, which must not replace
  // the code.
  for (int16_t answer : {int16_t{0}, int16_t{-1}, int16_t{-1708}, int16_t{12}}) {
    Fresh fresh;
    seen.answer = answer;
    const uint32_t id = plughost::NewDescriptor(0);
    int16_t result = 99;
    EXPECT_EQ(UtilReadDescriptors(nullptr, id, 0, Reader, &result), answer);
    EXPECT_EQ(result, answer);
    // Set back so that the check after the write cannot pass on what the read left here.
    result = 99;
    EXPECT_EQ(UtilWriteDescriptors(nullptr, id, 0, Writer, &result), answer);
    EXPECT_EQ(result, answer);
    EXPECT_EQ(seen.calls, 2);
    plughost::DisposeDescriptor(id);
  }
}

TEST(Descriptors, AWriteLeavesItsItemsWithTheHostOnlyWhenItSucceeds) {
  struct Case {
    const char* what;
    int16_t answer;
    bool kept;
  };
  // The two cases make the same writes and differ only in the callback's final result, so that
  // result alone decides whether the items are kept.
  for (const Case c : {Case{"successful write", 0, true}, Case{"failed write", -5, false}}) {
    Fresh fresh;
    seen.toWrite = {Enum(0x50474954, 0x50474954, 0x5047494E), Enum(0x504E4766, 0x504E4766, 0x50474164)};
    seen.answer = c.answer;
    const uint32_t id = plughost::NewDescriptor(0);
    // Has the same key as one of the items written but another value, so the parameters given and
    // the items written cannot be mistaken for each other.
    plughost::AddEnumItem(id, 0x504E4766, 0x504E4766, 0x50474E6F);
    std::vector<DescriptorItem> written;
    EXPECT_FALSE(plughost::WrittenDescriptor(id, &written)) << c.what << ": nothing written yet";
    int16_t result = 0;
    UtilWriteDescriptors(nullptr, id, 0, Writer, &result);
    EXPECT_EQ(seen.writeFlag, 1) << c.what;
    // Each write is accepted even in the failing case. The items are dropped because of the result
    // at the end of the call, not refused one by one.
    EXPECT_EQ(seen.writeResults, (std::vector<int16_t>{0, 0})) << c.what;
    ASSERT_EQ(plughost::WrittenDescriptor(id, &written), c.kept) << c.what;
    // After a failed write there is nothing in written to look at.
    if (c.kept) {
      ASSERT_EQ(written.size(), 2u);
      EXPECT_EQ(plughost::EnumValue(written, 0x50474954), 0x5047494Eu);
      EXPECT_EQ(plughost::EnumValue(written, 0x504E4766), 0x50474164u);
      EXPECT_EQ(plughost::EnumValue(written, 0x12345678), 0u) << "a key not written";
    }
    EXPECT_EQ(plughost::DescriptorItems(id).size(), 1u) << c.what << ": the parameters given stay as they were";
    plughost::DisposeDescriptor(id);
  }
}

TEST(Descriptors, WithoutParametersTheCallbackIsNotCalled) {
  Fresh fresh;
  int16_t result = 99;
  // Id 0 stands for no parameters at all and counts as success, unlike an id that names no
  // descriptor, which is an error.
  EXPECT_EQ(UtilReadDescriptors(nullptr, 0, 0, Reader, &result), 0);
  EXPECT_EQ(result, 0);
  result = 99;
  EXPECT_EQ(UtilWriteDescriptors(nullptr, 0, 0, Writer, &result), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen.calls, 0);
}

TEST(Descriptors, ParametersNamingNoDescriptorAreAHostError) {
  Fresh fresh;
  const uint32_t id = plughost::NewDescriptor(0);
  // Disposed at once to get an id that was valid but now names nothing. No other descriptor is
  // made before it is used.
  plughost::DisposeDescriptor(id);
  int16_t result = 0;
  EXPECT_EQ(UtilReadDescriptors(nullptr, id, 0, Reader, &result), plughost::kScriptingFailed);
  EXPECT_EQ(result, plughost::kScriptingFailed);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_EQ(plughost::HostErrorCount(), 1);
}

namespace {
// Holds the token after its call has ended, which a callback is not meant to do.
ScriptToken kept = nullptr;
uint8_t HOSTCALL KeepToken(void*, ScriptParamsBlock*, ScriptToken* token, int16_t*) {
  kept = *token;
  return 1;
}
}  // namespace

TEST(Descriptors, ATokenUsedAfterItsCallIsRefusedAsAHostError) {
  Fresh fresh;
  const uint32_t id = plughost::NewDescriptor(0);
  // Gives the descriptor an item that KeepToken leaves unread, so a 0 from ReadNextKey below means
  // the token was refused and not that the items had run out.
  plughost::AddEnumItem(id, 1, 2, 3);
  int16_t result = 0;
  UtilReadDescriptors(nullptr, id, 0, KeepToken, &result);
  ASSERT_NE(kept, nullptr);
  ReadDescriptorSuite* suite = nullptr;
  // The suites are the host's static tables: take them from a block handed to a callback.
  struct Grab {
    // Uses the globals pointer to carry the address of suite in, so that the callback can store
    // the table there. It is a static member because the host needs a plain function with its own
    // calling convention.
    static uint8_t HOSTCALL Run(void* out, ScriptParamsBlock* block, ScriptToken*, int16_t*) {
      *static_cast<ReadDescriptorSuite**>(out) = block->readSuite;
      return 1;
    }
  };
  UtilReadDescriptors(&suite, id, 0, Grab::Run, &result);
  ASSERT_NE(suite, nullptr);
  uint32_t key = 0, value = 0;
  EXPECT_EQ(suite->ReadNextKey(kept, &key, nullptr, nullptr), 0);
  EXPECT_NE(suite->ReadEnum(kept, &value), 0);
  EXPECT_EQ(key, 0u);
  // One error for each of the two refused calls, as both used the retired token.
  EXPECT_EQ(plughost::HostErrorCount(), 2);
  plughost::DisposeDescriptor(id);
}

TEST(Descriptors, ThePlannedScriptingCallFailsWithoutCallingTheCallback) {
  // Reads and writes are counted together.
  for (int failing = 1; failing <= 4; ++failing) {
    // Clears the earlier plan and the call count in seen, so it has to come before the new plan is
    // set.
    Fresh fresh;
    plughost::FaultPlan plan;
    plan.scripting = failing;
    plughost::SetFaultPlan(plan);
    const uint32_t id = plughost::NewDescriptor(0);
    for (int call = 1; call <= 4; ++call) {
      const int callsBefore = seen.calls;
      int16_t result = 99;
      // Odd calls read and even calls write. With failing at 3 the second read fails and the other
      // three calls succeed. Were reads and writes counted apart, each would reach only 2 and that
      // plan would never strike.
      const int16_t answer = call % 2 == 1 ? UtilReadDescriptors(nullptr, id, 0, Reader, &result)
                                           : UtilWriteDescriptors(nullptr, id, 0, Writer, &result);
      if (call == failing) {
        EXPECT_EQ(answer, plughost::kScriptingFailed) << "call " << call;
        EXPECT_EQ(result, plughost::kScriptingFailed) << "call " << call;
        EXPECT_EQ(seen.calls, callsBefore) << "call " << call;
      } else {
        EXPECT_EQ(answer, 0) << "call " << call << " of a plan failing call " << failing;
        EXPECT_EQ(seen.calls, callsBefore + 1) << "call " << call;
      }
    }
    // The failed call is counted too. Finding 4 on every pass also shows that the count starts
    // again when a plan is set.
    EXPECT_EQ(plughost::FaultCallCount(plughost::FaultKind::Scripting), 4);
    plughost::DisposeDescriptor(id);
  }
  // The plan belongs to the whole process and would otherwise still be in force for whatever test
  // runs next.
  plughost::SetFaultPlan({});
}

TEST(MonitorSettings, FixedPointRoundsToTheNearestValue) {
  struct Case {
    double value;
    int32_t fixed;
  };
  // Each expected value worked out from value * 65536 by hand: x.5 and above rounds up.
  const Case cases[] = {{2.2, 144179},   {0.5, 32768},  {0.3127, 20493}, {0.3290, 21561}, {0.64, 41943},
                        {0.33, 21627},   {0.30, 19661}, {0.60, 39322},   {0.15, 9830},    {0.06, 3932},
                        {1.0, 65536},    {0.0, 0},      {1.8, 117965},   {1.0 / 131072.0, 1},
                        {40000.0, INT32_MAX}, {-40000.0, INT32_MIN}, {std::nan(""), 0}};
  // For example, 0.33 * 65536 = 21626.88 becomes 21627, and 1/131072 gives exactly 0.5 and becomes
  // 1. Values too large for 32 bits, such as 40000 * 65536, stop at the nearest limit, and a value
  // that is not a number gives 0.
  for (const Case& c : cases) EXPECT_EQ(plughost::ToFixed(c.value), c.fixed) << c.value;
}

TEST(MonitorSettings, EveryRecordCarriesAStandardDisplayAndOverridesLandInTheirFields) {
  FormatParams* record = plughost::NewRecord();
  const plughost::MonitorSettings standard;
  const double expected[10] = {standard.displayGamma, standard.redX,   standard.redY,   standard.greenX,
                               standard.greenY,       standard.blueX,  standard.blueY,  standard.whiteX,
                               standard.whiteY,       standard.gammaBias};
  // The fields run from displayGamma to gammaBias in this order.
  const int32_t* fields = &record->displayGamma;
  // Walks the fields as an array, so the ten must stay together in the record, in this order and
  // with no gap between them.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fields[i], plughost::ToFixed(expected[i])) << "field " << i;
  // The loop takes its expected values from the same defaults, so these literals pin the defaults
  // themselves: 0x23333 is 144179, or 2.2, 0x500D is 20493, or 0.3127, and 0x8000 is 0.5.
  EXPECT_EQ(record->displayGamma, 0x23333);
  EXPECT_EQ(record->whiteX, 0x500D);
  EXPECT_EQ(record->gammaBias, 0x8000);

  plughost::MonitorSettings mine;
  // The zero bias shows that an override of 0 is stored like any other value and not taken as
  // unset.
  mine.displayGamma = 1.8, mine.gammaBias = 0, mine.whiteX = 0.25, mine.blueY = 0.5;
  plughost::ApplyMonitorSettings(mine, record);
  EXPECT_EQ(record->displayGamma, 117965);
  EXPECT_EQ(record->gammaBias, 0);
  EXPECT_EQ(record->whiteX, 16384);
  EXPECT_EQ(record->blueY, 32768);
  EXPECT_EQ(record->redX, 41943) << "fields not overridden keep their defaults";
  plughost::DisposeRecord(record);
}
