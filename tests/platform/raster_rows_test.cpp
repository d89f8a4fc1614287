// Rows cut by the scissor: a viewport partly or wholly off the target, and triangles whose rows
// the scissor empties, on every set of pixel loops. Only the viewport's part of the target
// may change. The buffers end where the target does, so with the address sanitizer any
// access past the last row is caught too (the loops read and write back pixels near spans),
// and a target that ends at a page the process may not touch catches the masked accesses.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "raster_test.h"

namespace rastertest {
namespace {

constexpr uint16_t kCanary = 0xA5A5;

struct ScissorCase {
  const char* name;
  uint32_t x, y, w, h;  // the viewport; the target is 40 x 30
  Loops loops;
};
void PrintTo(const ScissorCase& c, std::ostream* os) { *os << c.name << loopsName(c.loops); }

// A fan over the whole target and slivers whose rows fall on and off the scissor.
void drawOverTheRows(Pipeline& p) {
  std::vector<D3DTLVERTEX> fan = {tl(-50, -50, 0.5f, 0xFFFFFFFF), tl(150, -50, 0.5f, 0xFFFFFFFF),
                                  tl(150, 150, 0.5f, 0xFFFFFFFF), tl(-50, 150, 0.5f, 0xFFFFFFFF)};
  ASSERT_EQ(p.drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, fan.data(), 4), Result::Ok);
  std::vector<D3DTLVERTEX> slivers;
  for (int i = 0; i < 40; ++i) {
    float x = -20.0f + 5.0f * float(i), y = -10.0f + 1.7f * float(i);
    for (D3DTLVERTEX v : {tl(x, y, 0.4f, 0xFF0000FF), tl(x + 60, y + 3, 0.4f, 0xFF0000FF), tl(x - 30, y + 40, 0.4f, 0xFF0000FF)})
      slivers.push_back(v);
  }
  // Rows 28 and 29, the last: the left edge leaves the target between them, so row 29 is
  // empty beside a row with a group of four in it.
  for (D3DTLVERTEX v : {tl(30, 27.6f, 0.4f, 0xFF00FF00), tl(70, 27.6f, 0.4f, 0xFF00FF00), tl(50, 29.6f, 0.4f, 0xFF00FF00)})
    slivers.push_back(v);
  ASSERT_EQ(p.drawPrimitive(D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, slivers.data(), uint32_t(slivers.size())), Result::Ok);
}

class RasterRows : public ::testing::TestWithParam<ScissorCase> {};

TEST_P(RasterRows, OnlyTheViewportsPartOfTheTargetChanges) {
  const ScissorCase& c = GetParam();
  constexpr int kW = 40, kH = 30;
  std::vector<uint16_t> colour(size_t(kW) * kH, kCanary), z(colour.size(), 0xFFFF);
  Pipeline p;
  if (!useLoops(p, c.loops)) GTEST_SKIP() << "no " << loopsName(c.loops) << " on this processor";
  p.setTarget({colour.data(), kW, z.data(), kW, kW, kH});
  ASSERT_TRUE(p.setViewport2(viewport2(c.x, c.y, c.w, c.h)));
  ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE));
  ASSERT_NO_FATAL_FAILURE(drawOverTheRows(p));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inViewport = x >= int(c.x) && x < int(c.x + c.w) && y >= int(c.y) && y < int(c.y + c.h);
      ASSERT_EQ(colour[size_t(y) * kW + x] != kCanary, inViewport) << x << "," << y;
    }
}

std::vector<ScissorCase> scissorCases() {
  std::vector<ScissorCase> v;
  for (Loops loops : {Loops::Sse2, Loops::Avx2, Loops::Avx512}) {
    v.push_back({"Inside", 5, 4, 21, 17, loops});
    v.push_back({"PastTheRightEdge", 33, 2, 30, 28, loops});
    v.push_back({"OffToTheRight", 60, 0, 30, 30, loops});
    v.push_back({"OffBelow", 0, 45, 40, 30, loops});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Viewports, RasterRows, ::testing::ValuesIn(scissorCases()),
                         [](const auto& info) { return std::string(info.param.name) + loopsName(info.param.loops); });

// n 16-bit values that end where a page the process may not touch begins: any read or write
// past the last one faults, the masked vector reads and writes at row ends included (the
// address sanitizer does not see those).
struct GuardedBuffer {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t bytes;
  void* base;
  uint16_t* data;
  GuardedBuffer(size_t n, uint16_t fill) : bytes((n * 2 + page - 1) / page * page + page) {
    base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(base, MAP_FAILED);
    EXPECT_EQ(mprotect(static_cast<uint8_t*>(base) + bytes - page, page, PROT_NONE), 0);
    data = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(base) + bytes - page - n * 2);
    std::fill_n(data, n, fill);
  }
  ~GuardedBuffer() { munmap(base, bytes); }
};

class RasterRowEnds : public ::testing::TestWithParam<Loops> {};

TEST_P(RasterRowEnds, TouchNothingPastTheTargetsLastPixel) {
  constexpr int kW = 41, kH = 30;  // the last row ends one pixel into a group of four
  GuardedBuffer colour(size_t(kW) * kH, kCanary), z(size_t(kW) * kH, 0xFFFF);
  Pipeline p;
  if (!useLoops(p, GetParam())) GTEST_SKIP() << "no " << loopsName(GetParam()) << " on this processor";
  p.setTarget({colour.data, kW, z.data, kW, kW, kH});
  ASSERT_TRUE(p.setViewport2(viewport2(0, 0, kW, kH)));
  ASSERT_TRUE(p.setRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE));
  ASSERT_NO_FATAL_FAILURE(drawOverTheRows(p));
  ASSERT_EQ(p.flush(), Result::Ok);
  EXPECT_NE(colour.data[size_t(kW) * kH - 1], kCanary);
  EXPECT_NE(z.data[size_t(kW) * kH - 1], 0xFFFF);
}

INSTANTIATE_TEST_SUITE_P(Loops, RasterRowEnds, ::testing::Values(Loops::Sse2, Loops::Avx2, Loops::Avx512),
                         [](const auto& info) { return std::string(loopsName(info.param)); });

}  // namespace
}  // namespace rastertest
