// The floor of a save: zlib-ng deflating the very rows the plug-in filtered, with nothing else
// around it, fed as the plug-in feeds it (one filtered row a call, the output drained from a buffer
// of the plug-in's size), and with the whole stream in one call, so that a run shows how much of a
// save is deflate and what larger pieces of input would change.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct DeflateOutcome {
  int64_t bytes = -1;  // the compressed size; -1 when deflate failed
  uint32_t crc = 0;    // CRC-32 of the compressed bytes
};

// Deflates `rows` (filter bytes included) at the default level, `piece` bytes a call (0: the whole
// stream in one call), into an output buffer of `room` bytes that is drained whenever it fills and
// after every call, as the plug-in drains its own; the drained bytes are only folded into the CRC.
DeflateOutcome DeflateRowsZlibNg(const std::vector<uint8_t>& rows, uint32_t piece, uint32_t room,
                                 std::vector<uint8_t>* buffer);
// CRC-32 of `bytes`, with zlib-ng's routine, to compare a floor's stream with a file's.
uint32_t StreamCrc(const std::vector<uint8_t>& bytes);

}  // namespace bench
