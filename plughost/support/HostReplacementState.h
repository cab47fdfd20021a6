// The state of one output on its way to its target (HostReplacement.h), shared by the policy
// (HostReplacement.cpp) and the system's halves that carry it out (HostReplacementSystem.h).
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

struct Replacement {
  std::string target;     // the name as given; "-" is standard output
  std::string finalPath;  // the file renamed over (a link's target); empty for a copied target
  std::string tempPath;   // the temporary file plughost made; empty once it is gone
  bool copied = false;    // standard output or a file that is not regular: copied after success
  bool direct = false;    // standard output or a file that is not regular: written as it is
  bool fifo = false;      // the target is a FIFO
  int64_t links = 1;      // names the replaced file had; the others keep the old contents
  bool replacing = false; // an existing regular file: the new contents reach the disk before the rename
  int32_t file = -1;      // the temporary file, open for reading and writing, until it is closed
  int savedErrno = 0;     // the system's error number of the last failure, for the messages
  int descriptor = -1;    // a descriptor of the process's own that the target names ("-": 1)
  int folder = -1;        // the target's folder, held open until the temporary file is gone
  std::string folderPath; // that folder as named when it was opened
  std::string tempName;   // the temporary file's name in that folder
  std::string finalName;  // the target's name in that folder
  std::string folderMoved;  // after a commit or an abandon: how the folder moved meanwhile, or ""
};

}  // namespace plughost
