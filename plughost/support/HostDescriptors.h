// Scripting descriptors: the host's lists of key / type / value items that the record's
// scriptingParameters names, read and written by the plug-in through UtilReadDescriptors and
// UtilWriteDescriptors.
#pragma once

#include <cstdint>
#include <vector>

#include "HostExport.h"

namespace plughost {

struct DescriptorItem {
  uint32_t key = 0;
  uint32_t type = 0;
  uint32_t value = 0;
  bool enumerated = true;  // false: an integer, which ReadEnum refuses
};

// What a planned scripting fault answers, and what the utilities answer when the parameters name
// no descriptor of the host's.
const int16_t kScriptingFailed = -1700;
// What ReadEnum answers when the current item is not an enumeration, or there is none.
const int16_t kNotAnEnumeration = -1703;

// A new, empty descriptor; its id is never 0, so that it can stand in scriptingParameters.
// `dialogRequest` goes to the plug-in in the block of every read of it (1: show the dialog).
PLUGHOST_API uint32_t NewDescriptor(int16_t dialogRequest);
PLUGHOST_API void AddEnumItem(uint32_t id, uint32_t key, uint32_t type, uint32_t value);
PLUGHOST_API void AddIntegerItem(uint32_t id, uint32_t key, int32_t value);
PLUGHOST_API std::vector<DescriptorItem> DescriptorItems(uint32_t id);
// The items the plug-in wrote for parameters `id` in its last successful UtilWriteDescriptors call;
// false when it wrote none.
PLUGHOST_API bool WrittenDescriptor(uint32_t id, std::vector<DescriptorItem>* items);
// The value of the first enumerated item with this key, or 0 when there is none.
PLUGHOST_API uint32_t EnumValue(const std::vector<DescriptorItem>& items, uint32_t key);
PLUGHOST_API void DisposeDescriptor(uint32_t id);
// Tokens handed to a callback that is still running.
PLUGHOST_API int LiveTokenCount();

}  // namespace plughost
