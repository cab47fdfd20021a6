// The netpbm row source: positional reads of a raw raster in a regular file, in-order reads of any
// other input, and the whole picture held once when a save asks for rows out of order.
#include "HostNetpbmSource.h"

#include <exception>
#include <utility>

namespace plughost {

namespace {

// Rows come from one of three places: a positioned read, the in-order stream or the held picture.
// The first two share the single buffer `row`, so a pointer from Row is overwritten by the next
// read; pointers into `whole` stay good while the source lives.
struct NetpbmSource : RowSource {
  InputStream stream;
  NetpbmHeader header;
  bool positional = false;
  size_t stride = 0;
  std::vector<uint8_t> row, scratch;
  std::vector<uint8_t> whole;  // every row, once HoldWhole has read them
  bool holding = false;
  int32_t next = 0;      // the next row an in-order read gives
  int32_t current = -1;  // the row `row` holds
  std::string error;
  bool interrupted = false;

  ~NetpbmSource() override { CloseInputStream(&stream); }

  // Keeps the first reason only, and returns null so that a row reader can pass the failure
  // straight on.
  const uint8_t* Failed(const std::string& why) {
    if (stream.interrupted) interrupted = true;
    if (error.empty()) error = why;
    return nullptr;
  }

  const uint8_t* ReadAt(int32_t r) {
    const size_t rawBytes = static_cast<size_t>(header.rasterRowBytes);
    // When the raw row already has the host's layout it is read straight into `row`, and `scratch`
    // stays empty.
    uint8_t* raw = RawRowIsHostRow(header) ? row.data() : scratch.data();
    size_t got = 0;
    // With the raster at offset 15 and 300 bytes a row, row 2 is read from byte 615.
    StreamReadAt(&stream, header.rasterOffset + static_cast<int64_t>(r) * header.rasterRowBytes, raw, rawBytes, &got);
    if (got < rawBytes) {
      if (stream.interrupted) return Failed("interrupted");
      if (!stream.error.empty()) return Failed("cannot read it: " + stream.error);
      return Failed("the file became shorter while it was read (row " + std::to_string(r) + " is missing)");
    }
    std::string why;
    if (!ConvertNetpbmRow(header, raw, row.data(), &why)) return Failed(why);
    current = r;
    return row.data();
  }

  const uint8_t* Row(int32_t r) override {
    // A failure is final. A failed read may have overwritten part of `row` while `current` still
    // names the old row, so this test must come before the cached one.
    if (!error.empty()) return nullptr;
    if (holding) return whole.data() + static_cast<size_t>(r) * stride;
    if (r == current) return row.data();
    if (positional) return ReadAt(r);
    if (r < next)
      return Failed("row " + std::to_string(r) + " was asked for again, and the input cannot be read back");
    std::string why;
    // Rows skipped over must still be read to reach the one wanted: with `next` at 2, asking for
    // row 5 reads 2 to 5 into the same buffer and leaves `next` at 6. Row 5 can then be asked for
    // again, but row 4 cannot.
    while (next <= r) {
      if (!ReadNetpbmRow(&stream, header, static_cast<uint32_t>(next), &scratch, row.data(), &why)) return Failed(why);
      ++next;
    }
    current = r;
    return row.data();
  }

  bool AnyOrder() const override { return positional || holding; }

  bool HoldWhole() override {
    if (AnyOrder()) return true;
    // Rows already read from an in-order input are gone, so holding must start before the first
    // Row call.
    if (next != 0) {
      Failed("the whole picture was asked for after its first rows");
      return false;
    }
    try {
      whole.resize(stride * header.height);
    } catch (const std::exception&) {
      Failed("not enough memory to hold the picture (" + std::to_string(stride * header.height) + " bytes)");
      return false;
    }
    std::string why;
    for (uint32_t y = 0; y < header.height; ++y)
      if (!ReadNetpbmRow(&stream, header, y, &scratch, whole.data() + y * stride, &why)) {
        whole.clear();
        whole.shrink_to_fit();
        Failed(why);
        return false;
      }
    // Set only after the last row has arrived; from here Row no longer needs the stream.
    holding = true;
    CloseInputStream(&stream);
    return true;
  }

  std::string Error() const override { return error; }
  bool Interrupted() const override { return interrupted; }
};

}  // namespace

std::shared_ptr<RowSource> MakeNetpbmSource(InputStream* stream, const NetpbmHeader& header) {
  auto source = std::make_shared<NetpbmSource>();
  // The source now owns the stream and closes it; the caller is left with an empty one.
  source->stream = std::move(*stream);
  *stream = InputStream{};
  source->header = header;
  // Plain rasters write samples as text of varying length, so a row's offset cannot be computed.
  source->positional = source->stream.regular && !header.plain && source->stream.fd >= 0;
  source->stride = static_cast<size_t>(header.layout.rowStride);
  source->row.assign(source->stride, 0);
  if (!RawRowIsHostRow(header) && !header.plain) source->scratch.assign(static_cast<size_t>(header.rasterRowBytes), 0);
  return source;
}

}  // namespace plughost
