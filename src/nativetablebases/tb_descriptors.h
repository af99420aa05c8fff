#pragma once
// The descriptor table of the built-in tablebases: one entry per endgame class with its
// name, symmetry, index functions and the number of positions each table file holds,
// followed by the run-time fields through which the registry and the block cache reach
// the class's files.

#include <cstdint>
#include <cstdio>

#include "nativetablebases/tb_classes.h"
#include "nativetablebases/tb_index.h"
#include "platform/interlocked.h"

namespace nativetablebases {

// The compressed reader's state of one file, and one bucket of the block cache.
struct TbCompressedFile;
struct TbBucket;

// Both sides own the same men: the file of side 0 serves both sides to move.
inline constexpr std::uint32_t TB_SYMMETRIC = 1;
// File slots per class and side; every table of this format is one file in slot 0.
inline constexpr int TB_FILE_SLOTS = 18;
inline constexpr int TB_BUCKETS_PER_SIDE = 32;

// Table side 0: the first-named side to move; side 1: the other side to move.
struct TbDescriptor {
  std::uint32_t classId;  // the entry's position in the table
  std::uint32_t flags;
  TbIndexFunction index[2];
  char name[8];  // NUL-padded
  std::uint64_t positions[2];  // one-byte entries of the table file of each side

  // Run-time fields, zero until the registry fills them; changed only while no search
  // runs, except `dropped`, set by a reader whose block read failed.
  char* fileName[2][TB_FILE_SLOTS];
  platform::InterlockedWord fileLock[2];  // guards the side's file handles
  std::FILE* file[2][TB_FILE_SLOTS];
  TbCompressedFile* compressed[2][TB_FILE_SLOTS];  // null for a plain file
  TbBucket* buckets[2];                            // TB_BUCKETS_PER_SIDE each
  // The side's table failed a read and counts as absent; its name stays until the release.
  platform::InterlockedWord dropped[2];
};

extern TbDescriptor TbDescriptorTable[TB_CLASS_COUNT];

}  // namespace nativetablebases
