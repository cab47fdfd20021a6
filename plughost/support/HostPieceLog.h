// The pieces of an open as the host received them: each continue call's rectangle and the bytes it
// named, painted into an image of the log's own, and afterwards checked against that final image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostPieces.h"

namespace plughost {

struct LoggedPiece {
  int32_t call = 0;  // the continue call, counted from 1
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  // For each row of the rectangle: right - left pixels of `planes` interleaved samples; in bitmap
  // mode the packed bytes from the one holding column `left` to the one holding column right - 1,
  // as they stood at pixelData.
  std::vector<uint8_t> data;
};

struct PieceLog {
  ImageLayout layout;
  std::vector<LoggedPiece> pieces;
  // The image painted from the pieces, one byte per sample (per pixel in bitmap mode: 0 or 1).
  std::vector<uint8_t> image;
};

// Copies the piece's bytes as the host reads them through the record, and paints them. The piece
// must have passed CheckPiece.
PLUGHOST_API void LogPiece(PieceLog* log, const ImageLayout& layout, const Piece& piece, int32_t call);
// Empty when every piece held, at every pixel it named, what the final image holds there; else
// the first disagreement.
PLUGHOST_API std::string CheckPieceLog(const PieceLog& log);
// {"call":N,"rect":[top,left,bottom,right],"data":"HEX"}
PLUGHOST_API std::string PieceLine(const LoggedPiece& piece);

}  // namespace plughost
