// The Paeth predictor, shared by the reader's reconstruction and the writer's filter.
#pragma once

#include <cstdlib>

// The neighbour (left a, above b, upper-left c) closest to a + b - c; ties go to a, then b.
// Written so that the compiler can pick without branches: b replaces a only when strictly
// closer, and c replaces that only when strictly closer still.
inline int PaethPredictor(int a, int b, int c) {
  int pa = std::abs(b - c);          // |p - a|
  int pb = std::abs(a - c);          // |p - b|
  int pc = std::abs(a + b - c - c);  // |p - c|
  int best = a;
  if (pb < pa) {
    best = b;
    pa = pb;
  }
  return pc < pa ? c : best;
}
