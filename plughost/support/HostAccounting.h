// The book of host memory held by the plug-in: counts, bytes, peaks and the list of held blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostExport.h"

namespace plughost {

// What the plug-in holds of the host's memory right now, and the most it has held.
struct Accounting {
  int buffersHeld = 0;
  int64_t bufferBytesHeld = 0, bufferBytesPeak = 0;  // through the buffer suite
  int pointersHeld = 0;
  int64_t pointerBytesHeld = 0, pointerBytesPeak = 0;  // through NewPtrClear / DisposPtr
  int handlesHeld = 0;
};

PLUGHOST_API Accounting GetAccounting();
PLUGHOST_API void ResetPeaks();  // peaks := current holdings
// One line per buffer or pointer still held, with its id and size.
PLUGHOST_API std::vector<std::string> HeldBlockReport();

enum class BlockKind { Buffer, Pointer };

// One buffer (by its suite id) or pointer (by the serial the host gave it) still held.
struct HeldBlock {
  BlockKind kind;
  int32_t id;
  int64_t size;
};

// Where the ids and serials stood at some moment, to tell which blocks were taken after it.
struct BlockMark {
  int32_t nextBufferId;
  int32_t nextPointerSerial;
};

void NoteAcquired(BlockKind kind, int64_t bytes);
void NoteReleased(BlockKind kind, int64_t bytes);

// Each kept by the module that owns the blocks.
std::vector<HeldBlock> HeldBuffers();
std::vector<HeldBlock> HeldPointers();
int32_t NextBufferId();
int32_t NextPointerSerial();
void ReclaimBuffersFrom(int32_t firstId);
void ReclaimPointersFrom(int32_t firstSerial);
int HandleCount();
// The moving host's parts: one block copied to a new address, the old one filled and freed
// (answers the new address), and the buffer suite's unlocked buffers moved so.
void* MoveBlock(void* block, size_t size);
void MoveUnlockedBuffers();

PLUGHOST_API BlockMark MarkBlocks();
// Buffers and pointers taken after the mark and still held.
PLUGHOST_API std::vector<HeldBlock> HeldSince(const BlockMark& mark);
// Frees them: once a leak is reported the host takes its memory back, so a later release of one
// of them by the plug-in is reported as a release of a released block.
PLUGHOST_API void ReclaimSince(const BlockMark& mark);
PLUGHOST_API std::string DescribeBlock(const HeldBlock& block);

}  // namespace plughost
