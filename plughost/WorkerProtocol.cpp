// Encoding and decoding of the batch's work items and its workers' replies.
#include "WorkerProtocol.h"

#include <cstdlib>

namespace {

// The most arguments an item may announce: far more than any batch command has, little enough
// that a damaged count cannot make the worker wait for ever for fields that never come.
const long kMostArguments = 4096;

// The field that starts at `from`, and where the next one starts; false when it is not whole yet.
bool Field(const std::string& bytes, size_t from, std::string* field, size_t* next) {
  const size_t end = bytes.find('\0', from);
  if (end == std::string::npos) return false;
  field->assign(bytes, from, end - from);
  *next = end + 1;
  return true;
}

bool Number(const std::string& field, long* value) {
  if (field.empty()) return false;
  char* end = nullptr;
  *value = std::strtol(field.c_str(), &end, 10);
  return *end == '\0';
}

}  // namespace

std::string EncodeWorkItem(const WorkItem& item) {
  std::string bytes = std::to_string(item.dieBy);
  bytes += '\0';
  bytes += std::to_string(item.arguments.size());
  bytes += '\0';
  for (const std::string& a : item.arguments) {
    bytes += a;
    bytes += '\0';
  }
  return bytes;
}

bool TakeWorkItem(std::string* bytes, WorkItem* item) {
  std::string field;
  size_t at = 0;
  long dieBy = 0, count = 0;
  if (!Field(*bytes, at, &field, &at)) return false;
  const bool dieKnown = Number(field, &dieBy);
  if (!Field(*bytes, at, &field, &at)) return false;
  if (!dieKnown || !Number(field, &count) || count < 0 || count > kMostArguments) {
    // Nothing after a broken header can be trusted: the whole buffer goes.
    bytes->clear();
    *item = WorkItem{};
    return true;
  }
  std::vector<std::string> arguments;
  for (long i = 0; i < count; ++i) {
    if (!Field(*bytes, at, &field, &at)) return false;
    arguments.push_back(field);
  }
  bytes->erase(0, at);
  item->dieBy = static_cast<int>(dieBy);
  item->arguments.swap(arguments);
  return true;
}

std::string EncodeReply(char kind, const std::string& text) {
  std::string bytes(1, kind);
  bytes += text;
  bytes += '\0';
  return bytes;
}

bool TakeReply(std::string* bytes, WorkerReply* reply) {
  const size_t end = bytes->find('\0');
  if (end == std::string::npos || end == 0) return false;
  reply->kind = (*bytes)[0];
  reply->text.assign(*bytes, 1, end - 1);
  bytes->erase(0, end + 1);
  return true;
}
