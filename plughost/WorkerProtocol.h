// The bytes a batch and its worker processes exchange on their pipes: work items one way, the
// temporary files a worker made and the end of each item the other way.
//
// A work item is a list of NUL-terminated fields: a signal number the worker is to die by as soon
// as it has made a temporary file (0 for none: a test hook), the number of arguments, then the
// arguments of one plughost command. A reply is one letter and a NUL-terminated text: 'T' and the
// path of a temporary file just created, 'D' and the exit status of the item just done. No field
// holds a NUL byte, as no argument or path can.
#pragma once

#include <string>
#include <vector>

struct WorkItem {
  int dieBy = 0;
  std::vector<std::string> arguments;
};

struct WorkerReply {
  char kind = 0;  // 'T' or 'D'
  std::string text;
};

std::string EncodeWorkItem(const WorkItem& item);
// Takes one whole item from the front of *bytes; false when it does not yet hold one. A malformed
// item is taken as one with no arguments, which the worker refuses.
bool TakeWorkItem(std::string* bytes, WorkItem* item);

std::string EncodeReply(char kind, const std::string& text);
// Takes one whole reply from the front of *bytes; false when it does not yet hold one.
bool TakeReply(std::string* bytes, WorkerReply* reply);
