// The scripting utilities and the descriptor store behind them.
//
// Each utility call builds the block the plug-in's callback expects, hands the callback a token
// for one descriptor, and retires the token when the callback returns: a token kept and used later
// is a host error, not a read of freed memory. Without scripting parameters there is nothing to
// read or write: the utilities answer success at once and never call the callback.
#include "HostDescriptors.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "HostErrors.h"
#include "HostFaults.h"
#include "HostFiles.h"
#include "PluginLibrary.h"

namespace plughost {

namespace {

struct Descriptor {
  int16_t dialogRequest = 0;
  std::vector<DescriptorItem> items;
  bool written = false;
  std::vector<DescriptorItem> writtenItems;
};

// What a token points to: a read position in a descriptor, or the items of a write under way.
struct Cursor {
  bool writing = false;
  const std::vector<DescriptorItem>* reading = nullptr;
  size_t next = 0;
  const DescriptorItem* current = nullptr;
  std::vector<DescriptorItem> written;
};

std::map<uint32_t, Descriptor>& Store() {
  static std::map<uint32_t, Descriptor> store;
  return store;
}

std::set<Cursor*>& LiveTokens() {
  static std::set<Cursor*> tokens;
  return tokens;
}

uint32_t nextId = 1;

Descriptor* Find(uint32_t id) {
  auto it = Store().find(id);
  return it == Store().end() ? nullptr : &it->second;
}

Cursor* Live(ScriptToken token, const char* what) {
  Cursor* cursor = static_cast<Cursor*>(token);
  if (LiveTokens().count(cursor) != 0) return cursor;
  char text[96];
  std::snprintf(text, sizeof text, "%s with a token the host did not hand out, or no longer (%p)", what, token);
  ReportHostError(text);
  return nullptr;
}

uint8_t HOSTCALL ReadNextKey(ScriptToken token, uint32_t* key, void* type, void* flags) {
  Cursor* cursor = Live(token, "ReadNextKey");
  if (cursor == nullptr || cursor->writing) return 0;
  if (key == nullptr) {
    ReportHostError("ReadNextKey without a place for the key");
    return 0;
  }
  if (cursor->next >= cursor->reading->size()) {
    cursor->current = nullptr;
    return 0;
  }
  cursor->current = &(*cursor->reading)[cursor->next++];
  *key = cursor->current->key;
  // The type is the item's own; no item carries flags.
  if (type != nullptr) *static_cast<uint32_t*>(type) = cursor->current->type;
  if (flags != nullptr) *static_cast<int32_t*>(flags) = 0;
  return 1;
}

int16_t HOSTCALL ReadEnum(ScriptToken token, uint32_t* value) {
  Cursor* cursor = Live(token, "ReadEnum");
  if (cursor == nullptr || cursor->writing) return kNotAnEnumeration;
  if (value == nullptr) {
    ReportHostError("ReadEnum without a place for the value");
    return kNotAnEnumeration;
  }
  if (cursor->current == nullptr || !cursor->current->enumerated) return kNotAnEnumeration;
  *value = cursor->current->value;
  return 0;
}

int16_t HOSTCALL WriteEnum(ScriptToken token, uint32_t key, uint32_t type, uint32_t value) {
  Cursor* cursor = Live(token, "WriteEnum");
  if (cursor == nullptr || !cursor->writing) return kScriptingFailed;
  DescriptorItem item;
  item.key = key;
  item.type = type;
  item.value = value;
  cursor->written.push_back(item);
  return 0;
}

ReadDescriptorSuite readSuite = {{}, ReadNextKey, {}, ReadEnum, {}};
WriteDescriptorSuite writeSuite = {{}, WriteEnum, {}};

int16_t Answer(int16_t code, int16_t* result) {
  if (result != nullptr) *result = code;
  return code;
}

// One utility call: the fault plan, the descriptor, the callback with a token of its own.
int16_t RunCallback(bool writing, void* globals, uint32_t parameters, DescriptorProc callback, int16_t* result) {
  const char* name = writing ? "UtilWriteDescriptors" : "UtilReadDescriptors";
  if (FaultNow(FaultKind::Scripting)) return Answer(kScriptingFailed, result);
  if (parameters == 0) return Answer(0, result);
  Descriptor* descriptor = Find(parameters);
  if (descriptor == nullptr) {
    ReportHostError(std::string(name) + ": scripting parameters " + std::to_string(parameters) +
                    " name no descriptor of the host's");
    return Answer(kScriptingFailed, result);
  }
  if (callback == nullptr) {
    ReportHostError(std::string(name) + " without a callback");
    return Answer(kScriptingFailed, result);
  }
  ScriptParamsBlock block = {};
  block.dialogRequest = descriptor->dialogRequest;
  block.writeFlag = writing ? 1 : 0;
  block.readSuite = &readSuite;
  block.writeSuite = &writeSuite;
  Cursor cursor;
  cursor.writing = writing;
  cursor.reading = &descriptor->items;
  LiveTokens().insert(&cursor);
  ScriptToken token = &cursor;
  int16_t code = 0;
  callback(globals, &block, &token, &code);
  LiveTokens().erase(&cursor);
  // The callback may have had the descriptor disposed of under it; look it up again.
  descriptor = Find(parameters);
  if (writing && code == 0 && descriptor != nullptr) {
    descriptor->written = true;
    descriptor->writtenItems = cursor.written;
  }
  return Answer(code, result);
}

}  // namespace

uint32_t NewDescriptor(int16_t dialogRequest) {
  const uint32_t id = nextId++;
  Store()[id].dialogRequest = dialogRequest;
  return id;
}

void AddEnumItem(uint32_t id, uint32_t key, uint32_t type, uint32_t value) {
  Descriptor* descriptor = Find(id);
  if (descriptor == nullptr) return;
  DescriptorItem item;
  item.key = key;
  item.type = type;
  item.value = value;
  descriptor->items.push_back(item);
}

void AddIntegerItem(uint32_t id, uint32_t key, int32_t value) {
  Descriptor* descriptor = Find(id);
  if (descriptor == nullptr) return;
  DescriptorItem item;
  item.key = key;
  item.type = 0x6C6F6E67;  // 'long'
  item.value = static_cast<uint32_t>(value);
  item.enumerated = false;
  descriptor->items.push_back(item);
}

std::vector<DescriptorItem> DescriptorItems(uint32_t id) {
  const Descriptor* descriptor = Find(id);
  return descriptor != nullptr ? descriptor->items : std::vector<DescriptorItem>{};
}

bool WrittenDescriptor(uint32_t id, std::vector<DescriptorItem>* items) {
  const Descriptor* descriptor = Find(id);
  if (descriptor == nullptr || !descriptor->written) return false;
  *items = descriptor->writtenItems;
  return true;
}

uint32_t EnumValue(const std::vector<DescriptorItem>& items, uint32_t key) {
  for (const DescriptorItem& item : items)
    if (item.key == key && item.enumerated) return item.value;
  return 0;
}

void DisposeDescriptor(uint32_t id) { Store().erase(id); }

int LiveTokenCount() { return static_cast<int>(LiveTokens().size()); }

}  // namespace plughost

extern "C" PLUGIN_API int16_t HOSTCALL UtilReadDescriptors(void* globals, uint32_t scriptingParameters, uint32_t,
                                                           DescriptorProc callback, int16_t* result) {
  return plughost::Watched(plughost::WatchedCall::ReadDescriptors,
                           plughost::RunCallback(false, globals, scriptingParameters, callback, result));
}

extern "C" PLUGIN_API int16_t HOSTCALL UtilWriteDescriptors(void* globals, uint32_t scriptingParameters, uint32_t,
                                                            DescriptorProc callback, int16_t* result) {
  return plughost::Watched(plughost::WatchedCall::WriteDescriptors,
                           plughost::RunCallback(true, globals, scriptingParameters, callback, result));
}
