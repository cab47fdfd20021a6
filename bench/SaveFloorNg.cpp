// zlib-ng deflating a save's filtered rows alone: the stream opened as the plug-in opens it (the
// default level, window, memory level and strategy) and ended with Z_FINISH.
#include "SaveFloor.h"

#include <cstring>

#include "png/Compression.h"

namespace bench {

DeflateOutcome DeflateRowsZlibNg(const std::vector<uint8_t>& rows, uint32_t piece, uint32_t room,
                                 std::vector<uint8_t>* buffer) {
  DeflateOutcome outcome;
  buffer->resize(room);
  zng_stream z;
  std::memset(&z, 0, sizeof z);
  if (room == 0 || zng_deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return outcome;
  uint32_t crc = 0;
  z.next_out = buffer->data();
  z.avail_out = room;
  const auto drain = [&]() {
    crc = static_cast<uint32_t>(zng_crc32(crc, buffer->data(), room - z.avail_out));
    z.next_out = buffer->data();
    z.avail_out = room;
  };
  const size_t step = piece == 0 ? rows.size() : piece;
  bool ok = true;
  // Each call starts with the whole buffer and drains it at its end, as the plug-in's continue
  // calls do; every turn has input and output room, so deflate makes progress on each or fails.
  for (size_t at = 0; at < rows.size() && ok; at += step) {
    z.next_in = rows.data() + at;
    z.avail_in = static_cast<uint32_t>(rows.size() - at < step ? rows.size() - at : step);
    while (ok && z.avail_in > 0) {
      ok = zng_deflate(&z, Z_NO_FLUSH) == Z_OK;
      if (z.avail_out == 0) drain();
    }
    drain();
  }
  int code = Z_OK;
  while (ok && code != Z_STREAM_END) {
    code = zng_deflate(&z, Z_FINISH);
    ok = code == Z_OK || code == Z_STREAM_END;
    drain();
  }
  if (ok) {
    outcome.bytes = static_cast<int64_t>(z.total_out);
    outcome.crc = crc;
  }
  zng_deflateEnd(&z);
  return outcome;
}

uint32_t StreamCrc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(zng_crc32(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

}  // namespace bench
