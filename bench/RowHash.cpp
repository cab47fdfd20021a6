/*
 * Chains each row onto the running CRC, so row order matters.
 */
#include "RowHash.h"

#include <zlib.h>

namespace bench {

void HashRow(RowHash* hash, const uint8_t* row, size_t length) {
  hash->crc = static_cast<uint32_t>(crc32_z(hash->crc, row, length));
  hash->bytes += length;
}

}  // namespace bench
