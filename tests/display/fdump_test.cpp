// The frame dump: lines only while its flag is set, the flag cleared by the frame's start and
// end, and an execute buffer's vertices and instructions by their Direct3D names, read only
// inside the buffer.
#include "display/fdump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device3d.h"
#include "support/exit_trap.h"

namespace {

class FrameDump : public ::testing::Test {
 protected:
  void SetUp() override { frameDumpOn = 1; }
  void TearDown() override { frameDumpOn = 0; }
  LogCapture log;
};

TEST_F(FrameDump, LogsOnlyWhileTheFlagIsSet) {
  FDump_Printf("one %d", 1);
  FDump_Begin();
  FDump_Printf("two");
  frameDumpOn = 1;
  FDump_End();
  FDump_Printf("three");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"one 1"});
}

// A little buffer writer: 32-bit words, 16-bit words and bytes, little-endian.
struct Bytes {
  std::vector<uint8_t> b;
  void u8(uint8_t v) { b.push_back(v); }
  void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
  void u32(uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void op(uint8_t code, uint8_t size, uint16_t count) { u8(code), u8(size), u16(count); }
};

// One vertex of each form, then a process, two render states, a light state, a triangle and
// the exit.
Bytes sampleBuffer(bool transformed, D3DEXECUTEDATA& data) {
  Bytes b;
  for (float f : {1.0f, 2.0f, 3.0f, 0.0f}) b.f32(f);
  if (transformed) {
    b.u32(0x00FF8040), b.u32(0x01020304);
  } else {
    b.f32(1.0f), b.f32(0.5f);
  }
  b.f32(0.25f), b.f32(0.75f);
  data = D3DEXECUTEDATA{};
  data.dwVertexCount = 1;
  data.dwInstructionOffset = static_cast<uint32_t>(b.b.size());
  b.op(D3DOP_PROCESSVERTICES, 16, 1);
  b.u32(D3DPROCESSVERTICES_TRANSFORMLIGHT), b.u16(0), b.u16(0), b.u32(1), b.u32(0);
  b.op(D3DOP_STATERENDER, 8, 2);
  b.u32(D3DRENDERSTATE_TEXTUREHANDLE), b.u32(5);
  b.u32(D3DRENDERSTATE_SHADEMODE), b.u32(2);
  b.op(D3DOP_STATELIGHT, 8, 1);
  b.u32(D3DLIGHTSTATE_AMBIENT), b.u32(0x00808080);
  b.op(D3DOP_TRIANGLE, 8, 1);
  b.u16(0), b.u16(1), b.u16(2), b.u16(D3DTRIFLAG_EDGEENABLETRIANGLE);
  b.op(D3DOP_EXIT, 0, 0);
  data.dwInstructionLength = static_cast<uint32_t>(b.b.size()) - data.dwInstructionOffset;
  return b;
}

const std::vector<std::string> kInstructions = {
    "-- Execute buffer start",
    "Instruction D3DOP_PROCESSVERTICES: 1 follow of size 16",
    "\tD3DPROCESSVERTICES_TRANSFORMLIGHT Start 0 Dest 0 Count 1",
    "Instruction D3DOP_STATERENDER: 2 follow of size 8",
    "\tD3DRENDERSTATE_TEXTUREHANDLE 00000005",
    "\tD3DRENDERSTATE_SHADEMODE 00000002",
    "Instruction D3DOP_STATELIGHT: 1 follow of size 8",
    "\tD3DLIGHTSTATE_AMBIENT 00808080",
    "Instruction D3DOP_TRIANGLE: 1 follow of size 8",
    "\tV1 0 V2 1 V3 2 Flags 0700",
    "Instruction D3DOP_EXIT: 0 follow of size 0"};

std::vector<std::string> withVertex(const std::string& vertex) {
  std::vector<std::string> all = {"-- Vertex Buffer Start", vertex};
  all.insert(all.end(), kInstructions.begin(), kInstructions.end());
  return all;
}

TEST_F(FrameDump, NamesAnExecuteBuffersVerticesAndInstructions) {
  D3DEXECUTEDATA data;
  const Bytes lit = sampleBuffer(false, data);
  FDump_ExecuteBuffer(lit.b.data(), lit.b.size(), data, false);
  EXPECT_EQ(log.lines(), withVertex("V 0000 X 1.000000 Y 2.000000 Z 3.000000 NX 0.000000 NY 1.000000 NZ "
                                    "0.500000 U 0.250000 V 0.750000"));
  log.clear();
  const Bytes tl = sampleBuffer(true, data);
  FDump_ExecuteBuffer(tl.b.data(), tl.b.size(), data, true);
  EXPECT_EQ(log.lines(), withVertex("V 0000 X 1.000000 Y 2.000000 Z 3.000000 RHW 0.000000 Colour 00ff8040 "
                                    "Specular 01020304  U 0.250000 V 0.750000"));
}

// Counts and offsets that reach past the buffer stop the dump there.
TEST_F(FrameDump, ReadsNothingPastTheBuffer) {
  D3DEXECUTEDATA data;
  Bytes b = sampleBuffer(false, data);
  data.dwVertexCount = 1000;
  data.dwInstructionLength += 4096;
  b.b.resize(b.b.size() - 4);   // the exit is cut
  b.b[data.dwInstructionOffset + 2] = 0xFF;  // the process claims 255 records
  FDump_ExecuteBuffer(b.b.data(), b.b.size(), data, false);
  ASSERT_GE(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[1].rfind("V 0000 ", 0), 0u);
  EXPECT_NE(log.find("Instruction D3DOP_PROCESSVERTICES: 255 follow of size 16"), -1)
      << "its records are read while whole ones remain";
  log.clear();
  data.dwInstructionOffset = 1u << 30;
  FDump_ExecuteBuffer(b.b.data(), b.b.size(), data, false);
  EXPECT_EQ(log.find("-- Execute buffer start"), -1);
  frameDumpOn = 0;
  FDump_ExecuteBuffer(b.b.data(), b.b.size(), data, false);
}

}  // namespace
