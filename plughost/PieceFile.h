// `plughost open --pieces FILE`: the pieces of the open, one JSON line per continue call that left
// pixelData set.
#pragma once

#include <string>

#include "HostPieceLog.h"

// Writes the log's lines to `path`; on failure says why in *error and leaves no partial file.
bool WritePieceFile(const std::string& path, const plughost::PieceLog& log, std::string* error);
