// The system's files as the host uses them: a document's file opened or created as the record's
// fileHandle carries it, and the length, position, seek and read behind the host's file functions.
//
// The record's fileHandle is what the plug-in's own reads and writes take: a descriptor on POSIX
// systems, a file handle (as _lopen and _lcreat answer it) on Windows. The host's file functions
// get only its low 16 bits back, so a file whose handle does not fit them is refused when opened.
#pragma once

#include <cstdint>
#include <string>

#include "HostExport.h"

namespace plughost {

const int32_t kNoFile = -1;

// The file at `path` for reading, or kNoFile with the reason in *error.
PLUGHOST_API int32_t OpenFileForReading(const std::string& path, std::string* error);
// Its size now, or -1.
PLUGHOST_API int64_t OpenFileSize(int32_t file);
// False, with the reason, when the system reports a failure as the file is closed.
PLUGHOST_API bool CloseFile(int32_t file, std::string* error);

// The operations behind GetEOF, GetFPos, SetFPos and FSRead, on the 16-bit file reference. Each
// answers 0 or one of the codes of HostFiles.h.
int16_t ReferenceLength(int16_t file, int64_t* length);
int16_t ReferencePosition(int16_t file, int64_t* position);
int16_t ReferenceSeek(int16_t file, int64_t position);
// Reads until `count` bytes are in or the file ends; *done says how many came.
int16_t ReferenceRead(int16_t file, void* buffer, int32_t count, int32_t* done);

}  // namespace plughost
