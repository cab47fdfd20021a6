// plughost's own look at a PNG file, without the plug-in: the one walk over its chunks (each with
// its length and whether its checksum matches, the header's fields), and in plain words why the
// plug-in could not open it and what an open drops.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PngLookTypes.h"

// How much of the file a look reads. `Full` reads every byte and checks every checksum: for `info`,
// and to explain a failure. `AfterSoundOpen` reads the chunk headers and seeks past the image
// data, whose checksums the plug-in has just checked, and past any chunk longer than
// kGlanceCheckedBytes; the other chunks are small and checked, so that a damaged one the plug-in
// passed over is still reported. Either way `data` is left unlooked at.
enum class LookDepth { Full, AfterSoundOpen };
constexpr uint32_t kGlanceCheckedBytes = 64 * 1024;

// A chunk as a walk meets it, with the first bytes of its data (up to 4096, of the types whose
// contents a look reads: IHDR, PLTE, tRNS, gAMA and the text chunks; none after a seek past it).
using ChunkVisitor = std::function<void(const PngChunk& chunk, const std::vector<uint8_t>& head)>;

// The chunks, read once from the start, as deep as `depth` says; `visit`, when given, sees each one
// as it comes, so that a caller can tell them all without the look holding them.
PngLook LookAtPng(const std::string& path, LookDepth depth = LookDepth::Full, const ChunkVisitor& visit = nullptr);
// The keyword of a text chunk (tEXt, zTXt, iTXt) from the first bytes of its data: up to its NUL,
// at most 79 bytes.
std::string TextKeyword(const std::vector<uint8_t>& head);
// The chunks and how far an open gets into the image data, which costs an inflate of it: for info,
// and for the words of an open that failed.
PngLook LookAtPngAndImageData(const std::string& path);

// Why an open of this file fails, in plain words from the look alone; "" when nothing is seen. The
// image data's part is told only when the look includes it (LookAtPngAndImageData). `hostLimit`,
// when given, is set when what it tells is a limit of the host (a size, the file's or a buffer's)
// that a sound file exceeds.
std::string OpenProblem(const PngLook& look, bool* hostLimit = nullptr);
// Why the image data stops an open, from the look at it; "" when every row is there.
std::string ImageDataWords(const PngLook& look);
// The chunks this file holds that an open through the plug-in does not keep, by type as
// ChunkTypeWords prints it, in order: the listed types only (see PngLook::chunksOfUnlistedTypes).
std::vector<std::string> ChunksNotKept(const PngLook& look);
// "tEXt, zTXt" and, beyond the listed types, "and 5 chunks of other types".
std::string ChunksNotKeptWords(const std::vector<std::string>& types, const PngLook& look);
// The lines that warn of chunks the plug-in passed over unchecked whose checksum does not match:
// one per listed chunk, then one that counts the rest by type.
std::vector<std::string> PassedOverChecksumWarnings(const PngLook& look);
