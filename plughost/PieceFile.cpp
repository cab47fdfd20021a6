// The pieces file: one line per logged piece.
#include "PieceFile.h"

#include "HostOutputFile.h"

bool WritePieceFile(const std::string& path, const plughost::PieceLog& log, std::string* error) {
  plughost::OutputFile out;
  out.path = path;
  bool ok = plughost::CreateOutput(&out);
  for (const plughost::LoggedPiece& piece : log.pieces) {
    if (!ok) break;
    const std::string line = plughost::PieceLine(piece) + "\n";
    ok = plughost::WriteOutput(&out, line.data(), line.size());
  }
  // Through a temporary file like every output: the log takes its place whole or not at all.
  ok = ok && plughost::CloseOutput(&out) && plughost::CommitOutput(&out);
  if (!ok) {
    *error = out.error;
    plughost::RemoveOutput(&out);
  }
  return ok;
}
