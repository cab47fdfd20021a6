// The document's outputs: the raw rows as received, and a netpbm picture (PAM, PPM, PGM or PBM) a
// person can look at.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "HostDocument.h"

namespace plughost {

// The netpbm format of a picture output: PAM keeps every plane; the older three hold what they can.
enum class NetpbmFormat { Pam, Ppm, Pgm, Pbm };

// Exactly height rows of rowStride bytes, as the host holds them.
PLUGHOST_API std::unique_ptr<RowSink> MakeRawOutput(const std::string& path);
// A netpbm PAM file; indexed rows go out as RGB through the record's colour tables.
PLUGHOST_API std::unique_ptr<RowSink> MakePamOutput(const std::string& path);
// A netpbm picture in `format`; a PAM output is MakePamOutput's.
PLUGHOST_API std::unique_ptr<RowSink> MakeNetpbmOutput(const std::string& path, NetpbmFormat format);

// The PAM header for the layout.
PLUGHOST_API std::string PamHeader(const ImageLayout& layout);
// Samples per PAM pixel.
PLUGHOST_API int PamDepth(const ImageLayout& layout);
// Converts one document row into width * PamDepth bytes of PAM samples.
PLUGHOST_API void PamRow(const ImageLayout& layout, const FormatParams& tables, const uint8_t* row, uint8_t* out);
// The same for the columns [left, right) only: (right - left) * PamDepth bytes.
PLUGHOST_API void PamColumns(const ImageLayout& layout, const FormatParams& tables, const uint8_t* row, int32_t left,
                             int32_t right, uint8_t* out);

// The header of a `format` picture of the layout (PamHeader for PAM).
PLUGHOST_API std::string NetpbmHeaderFor(const ImageLayout& layout, NetpbmFormat format);
// The bytes of one row of a `format` picture of the layout.
PLUGHOST_API size_t NetpbmRowBytes(const ImageLayout& layout, NetpbmFormat format);
// Converts one row of PAM samples (PamRow's) into a row of a `format` picture.
PLUGHOST_API void NetpbmRowFromPam(const ImageLayout& layout, NetpbmFormat format, const uint8_t* pam, uint8_t* out);
// The grey that PGM and PBM give a colour: its luminance, (77 R + 150 G + 29 B) / 256 rounded (the
// weights 0.299, 0.587 and 0.114 in 256ths), exactly as ppmtopgm computes it for 8-bit samples.
PLUGHOST_API uint8_t Luminance(uint8_t red, uint8_t green, uint8_t blue);
// What a `format` picture cannot hold of the layout, in words for a warning line; "" when it holds
// it all.
PLUGHOST_API std::string NetpbmLossWords(const ImageLayout& layout, NetpbmFormat format);
// "PAM", "PPM", "PGM" or "PBM".
PLUGHOST_API const char* NetpbmFormatName(NetpbmFormat format);

}  // namespace plughost
