// A netpbm picture as a document's row source: its rows read from the input as a save asks for
// them, never the whole picture unless the save needs it out of order.
#pragma once

#include <memory>

#include "HostDocument.h"
#include "HostNetpbm.h"

namespace plughost {

// The source takes the stream, which stands at the raster (ReadNetpbmHeader succeeded on it). A
// raw raster in a regular file is read by position, any row at any time, converted row by row (or
// not at all when it is already in the host's layout); any other input is read once, in order.
PLUGHOST_API std::shared_ptr<RowSource> MakeNetpbmSource(InputStream* stream, const NetpbmHeader& header);

}  // namespace plughost
