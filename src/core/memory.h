// The memory watcher: engine-side blocks and whole loaded files are taken with a block name,
// so release-all can report and free whatever is still held.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_ALLOCATIONS = 256;
constexpr int kMemBlockNameLen = 24;  // 23 characters and the terminating zero

struct MemBlock {
  void* block;  // null = slot free
  uint32_t size;
  char name[kMemBlockNameLen];
};

extern MemBlock memBlocks[MAX_ALLOCATIONS];
extern uint32_t memBytesHeld;
extern uint32_t memBlocksHeld;

void MEM_Init();
// A fixed block recorded in the first free slot; null when the heap is exhausted. All slots
// in use is fatal.
void* MEM_Alloc(uint32_t size, const char* name);
// 0 on success; an unknown or null pointer is ignored (0).
int MEM_Free(void* p);
void MEM_Report();
void MEM_Dump();
uint32_t MEM_Size(void* p);
