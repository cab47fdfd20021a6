// The book of host memory held by the plug-in, kept up to date by the buffer suite and the
// pointer functions and read by tests and by the leak check after each operation.
#include "HostAccounting.h"

namespace plughost {

namespace {
// Running totals shared by the functions below; the handle count is not kept here but filled in
// when a snapshot is taken.
Accounting book;

// `change` is 1 or -1 and also signs the bytes, so a release must pass the size its acquisition
// passed or the total drifts. Taking 100 and 50 bytes, then releasing 100, leaves 50 held and a
// peak of 150.
void Update(BlockKind kind, int64_t bytes, int change) {
  if (kind == BlockKind::Buffer) {
    book.buffersHeld += change;
    book.bufferBytesHeld += change * bytes;
    if (book.bufferBytesHeld > book.bufferBytesPeak) book.bufferBytesPeak = book.bufferBytesHeld;
  } else {
    book.pointersHeld += change;
    book.pointerBytesHeld += change * bytes;
    if (book.pointerBytesHeld > book.pointerBytesPeak) book.pointerBytesPeak = book.pointerBytesHeld;
  }
}
}  // namespace

void NoteAcquired(BlockKind kind, int64_t bytes) { Update(kind, bytes, 1); }
void NoteReleased(BlockKind kind, int64_t bytes) { Update(kind, bytes, -1); }

Accounting GetAccounting() {
  Accounting now = book;
  // Set on the copy, so `book` itself never carries a handle count.
  now.handlesHeld = HandleCount();
  return now;
}

// Peaks restart from what is still held, not from zero, so a peak never falls below the current
// total.
void ResetPeaks() {
  book.bufferBytesPeak = book.bufferBytesHeld;
  book.pointerBytesPeak = book.pointerBytesHeld;
}

void ReclaimSince(const BlockMark& mark) {
  ReclaimBuffersFrom(mark.nextBufferId);
  ReclaimPointersFrom(mark.nextPointerSerial);
}

std::string DescribeBlock(const HeldBlock& block) {
  if (block.kind == BlockKind::Buffer)
    return "buffer id " + std::to_string(block.id) + ", " + std::to_string(block.size) + " bytes";
  return "pointer #" + std::to_string(block.id) + ", " + std::to_string(block.size) + " bytes";
}

std::vector<std::string> HeldBlockReport() {
  std::vector<std::string> lines;
  for (const HeldBlock& b : HeldBuffers()) lines.push_back(DescribeBlock(b));
  for (const HeldBlock& b : HeldPointers()) lines.push_back(DescribeBlock(b));
  return lines;
}

BlockMark MarkBlocks() { return BlockMark{NextBufferId(), NextPointerSerial()}; }

// A mark holds the next number to be given, hence `>=`: with a mark of 7, block 7 counts as new
// and 6 does not. Buffers and pointers are compared with separate counters.
std::vector<HeldBlock> HeldSince(const BlockMark& mark) {
  std::vector<HeldBlock> held;
  for (const HeldBlock& b : HeldBuffers())
    if (b.id >= mark.nextBufferId) held.push_back(b);
  for (const HeldBlock& b : HeldPointers())
    if (b.id >= mark.nextPointerSerial) held.push_back(b);
  return held;
}

}  // namespace plughost
