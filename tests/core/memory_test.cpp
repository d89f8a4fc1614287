// The memory watcher: slots, names, totals and the leak report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "support/exit_trap.h"

namespace {

// MEM_Init gives each test empty slots, which is why the tests can name slots 0 and 1 directly.
// The MEM_Report in TearDown frees whatever a test still holds.
class Watcher : public ::testing::Test {
 protected:
  void SetUp() override { MEM_Init(); }
  void TearDown() override { MEM_Report(); }
  LogCapture log;
};

TEST_F(Watcher, ReusesTheFirstFreeSlotAndKeepsTotals) {
  void* a = MEM_Alloc(10, "a");
  void* b = MEM_Alloc(20, "b");
  void* c = MEM_Alloc(30, "c");
  EXPECT_EQ(memBytesHeld, 60u);
  EXPECT_EQ(memBlocksHeld, 3u);
  EXPECT_EQ(MEM_Free(b), 0);
  EXPECT_EQ(memBlocks[1].block, nullptr);
  // Slots 1 and 3 are both free here, and the lower one has to be taken. The total goes 60 - 20 +
  // 5 = 45.
  void* d = MEM_Alloc(5, "d");
  EXPECT_EQ(memBlocks[1].block, d);
  EXPECT_EQ(memBytesHeld, 45u);
  EXPECT_EQ(MEM_Size(c), 30u);
  MEM_Free(a);
  MEM_Free(c);
  MEM_Free(d);
  EXPECT_EQ(memBytesHeld, 0u);
}

TEST_F(Watcher, KeepsTheFirst23CharactersOfAName) {
  const std::string name(40, 'n');
  void* p = MEM_Alloc(8, name.c_str());
  // Reading the name back as a C string also shows that the shortened copy is terminated.
  EXPECT_EQ(std::string(memBlocks[0].name), std::string(23, 'n'));
  MEM_Free(p);
}

TEST_F(Watcher, IgnoresUnknownAndNullPointers) {
  void* p = MEM_Alloc(8, "p");
  int local = 0;
  // An unknown pointer returns 0 just like a successful free, so only the unchanged count and slot
  // show that nothing was released.
  EXPECT_EQ(MEM_Free(&local), 0);
  EXPECT_EQ(MEM_Free(nullptr), 0);
  EXPECT_EQ(memBlocksHeld, 1u);
  EXPECT_EQ(memBlocks[0].block, p);
  MEM_Free(p);
}

TEST_F(Watcher, HeapExhaustionGivesNullAndUsesNoSlot) {
  plat::system::failNextLocalAlloc();
  EXPECT_EQ(MEM_Alloc(8, "x"), nullptr);
  EXPECT_EQ(memBlocksHeld, 0u);
  EXPECT_EQ(memBlocks[0].block, nullptr);
}

TEST_F(Watcher, AFailedFreeKeepsTheSlot) {
  void* p = MEM_Alloc(8, "p");
  plat::system::failNextLocalFree();
  EXPECT_NE(MEM_Free(p), 0);
  // The block is still held when the test ends, and is left to the MEM_Report in TearDown.
  EXPECT_TRUE(log.contains("ERROR: MEM_Free failed"));
  EXPECT_EQ(memBlocks[0].block, p);
  EXPECT_EQ(memBlocksHeld, 1u);
}

TEST_F(Watcher, The257thBlockIsFatal) {
  ExitTrap trap;
  std::vector<void*> blocks;
  for (int i = 0; i < MAX_ALLOCATIONS; ++i) blocks.push_back(MEM_Alloc(1, "slot"));
  try {
    MEM_Alloc(1, "one too many");
    // Reached only if MEM_Alloc returns, since the fatal path leaves through the ProcessExit
    // exception.
    FAIL();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_EQ(trap.boxText(), "Insufficient memory blocks available increase MAX_ALLOCATIONS");
  EXPECT_TRUE(log.contains("**Memory Watcher Reports**"));
}

TEST_F(Watcher, ReportsAndFreesWhatIsStillHeld) {
  MEM_Alloc(100, "one");
  MEM_Alloc(200, "two");
  MEM_Alloc(300, "three");
  MEM_Report();
  EXPECT_TRUE(log.contains("Memory Watcher Reports 600 bytes not released from 3 blocks"));
  EXPECT_TRUE(log.contains("*** Warning Memory Leak ***"));
  EXPECT_EQ(memBlocksHeld, 0u);
  // Without this the text of the first report would still be in the log, and the next check should
  // rest on the second report alone.
  log.clear();
  MEM_Report();
  EXPECT_TRUE(log.contains("Memory Watcher Reports. All memory released"));
}

}  // namespace
