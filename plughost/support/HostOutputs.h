// The document's outputs: the raw rows as received, and a PAM picture a person can look at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HostDocument.h"

namespace plughost {

// Exactly height rows of rowStride bytes, as the host holds them.
PLUGHOST_API std::unique_ptr<RowSink> MakeRawOutput(const std::string& path);
// A netpbm PAM file; indexed rows go out as RGB through the record's colour tables.
PLUGHOST_API std::unique_ptr<RowSink> MakePamOutput(const std::string& path);

// The PAM header for the layout.
PLUGHOST_API std::string PamHeader(const ImageLayout& layout);
// Samples per PAM pixel.
PLUGHOST_API int PamDepth(const ImageLayout& layout);
// Converts one document row into width * PamDepth bytes of PAM samples.
PLUGHOST_API void PamRow(const ImageLayout& layout, const FormatParams& tables, const uint8_t* row, uint8_t* out);
// The same for the columns [left, right) only: (right - left) * PamDepth bytes.
PLUGHOST_API void PamColumns(const ImageLayout& layout, const FormatParams& tables, const uint8_t* row, int32_t left,
                             int32_t right, uint8_t* out);

}  // namespace plughost
