/*
 * Keeps a fixed table that pairs each block taken from the platform heap with its size and name. A
 * null block pointer marks a free slot, so one linear search serves both to find room for a new
 * block and to look up an existing one. The two running totals change together with the table, and
 * the closing report frees whatever the table still lists.
 */
#include "core/memory.h"

#include <cstring>

#include "core/errors.h"
#include "core/shell.h"
#include "platform/system.h"

MemBlock memBlocks[MAX_ALLOCATIONS];
uint32_t memBytesHeld = 0;
uint32_t memBlocksHeld = 0;

void MEM_Init() {
  std::memset(memBlocks, 0, sizeof memBlocks);
  memBytesHeld = 0;
  memBlocksHeld = 0;
  LOG_Printf("Memory Watcher Initialised");
}

static int findSlot(const void* p) {
  for (int i = 0; i < MAX_ALLOCATIONS; ++i)
    if (memBlocks[i].block == p) return i;
  return -1;
}

void* MEM_Alloc(uint32_t size, const char* name) {
  // The slot is found before the heap is touched, so a full table leaves no unrecorded block
  // behind.
  const int slot = findSlot(nullptr);
  if (slot < 0) {
    MEM_Dump();
    SYS_FatalError("Insufficient memory blocks available increase MAX_ALLOCATIONS");
  }
  void* p = plat::system::localAlloc(size);
  if (!p) return nullptr;
  MemBlock& b = memBlocks[slot];
  b.block = p;
  b.size = size;
  b.name[0] = 0;
  if (name) {
    // A name of 23 characters or more fills the copy without a terminator, hence the zero written
    // by hand.
    std::strncpy(b.name, name, kMemBlockNameLen - 1);
    b.name[kMemBlockNameLen - 1] = 0;
  }
  memBytesHeld += size;
  memBlocksHeld += 1;
  LOG_Printf("Allocated Block %d of %u bytes Name {%s}.", slot, size, b.name);
  return p;
}

int MEM_Free(void* p) {
  if (!p) return 0;
  const int slot = findSlot(p);
  if (slot < 0) return 0;
  MemBlock& b = memBlocks[slot];
  // The record and totals stay as they are when the heap refuses the block.
  if (!plat::system::localFree(p)) {
    LOG_Printf("ERROR: MEM_Free failed");
    return -1;
  }
  LOG_Printf("Deallocation of Block %d of Name {%s} %u bytes.", slot, b.name, b.size);
  memBytesHeld -= b.size;
  memBlocksHeld -= 1;
  std::memset(&b, 0, sizeof b);
  return 0;
}

void MEM_Report() {
  if (memBytesHeld != 0) {
    LOG_Printf("\n*** Warning Memory Leak ***");
    LOG_Printf("Memory Watcher Reports %u bytes not released from %u blocks", memBytesHeld,
               memBlocksHeld);
    for (MemBlock& b : memBlocks)
      if (b.block) MEM_Free(b.block);
    LOG_Printf("*** Warning Memory Leak ***\n");
  } else {
    LOG_Printf("Memory Watcher Reports. All memory released");
  }
}

void MEM_Dump() {
  LOG_Printf("\n**Memory Watcher Reports**");
  for (int i = 0; i < MAX_ALLOCATIONS; ++i)
    if (memBlocks[i].block)
      LOG_Printf("Block %d Size %u Name:{%s}", i, memBlocks[i].size, memBlocks[i].name);
}

uint32_t MEM_Size(void* p) {
  const int slot = p ? findSlot(p) : -1;
  return slot < 0 ? 0 : memBlocks[slot].size;
}
