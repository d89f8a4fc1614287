// Texture surfaces: the texel conversion into every pixel format, the format chosen on each
// device profile (colour key, alpha emulation, black halo, deeper slots), textures drawn by the
// rasterizer with their key, blit surfaces, release and the rebuild after a surface loss.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "core/errors.h"
#include "display/blit.h"
#include "display/d3dfuncs.h"
#include "display/texture.h"
#include "display_fixture.h"

namespace {

namespace dd = plat::video;

const dd::PixelFormat kPal8 = dd::palettised8Format();
const dd::PixelFormat k565 = dd::rgb565Format();
const dd::PixelFormat k555 = dd::rgb555Format();
const dd::PixelFormat k1555 = dd::argb1555Format();
// The masks are given as red, green, blue and then alpha. Alpha has the top four bits here, so
// opaque red is 0xF000 | 0x0F00 = 0xFF00.
const dd::PixelFormat k4444 = dd::rgbFormat(dd::DDPF_RGB | dd::DDPF_ALPHAPIXELS, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const dd::PixelFormat k888 = dd::rgbFormat(dd::DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0);
const dd::PixelFormat k8888 = dd::rgbFormat(dd::DDPF_RGB | dd::DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

// Index 0 keyed, then red, green, blue, white, and black at index 5.
const uint8_t kTexels[8] = {0, 1, 2, 3, 4, 5, 0, 1};
std::vector<dd::PaletteEntry> samplePalette() {
  // All 256 entries start as zeros, so index 5 is black without being set, as are the indices
  // above it.
  std::vector<dd::PaletteEntry> p(256);
  p[0] = {10, 20, 30, 0};  // not black, yet the key
  p[1] = {255, 0, 0, 0};
  p[2] = {0, 255, 0, 0};
  p[3] = {0, 0, 255, 0};
  p[4] = {255, 255, 255, 0};
  return p;
}

// Puts a pixel together from its bytes, lowest first, so that 24-bit pixels can be read too. The
// bytes 0x00 0xF8 give 0xF800.
uint32_t readPixel(const uint8_t* p, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// A description of w x h texels of the format, each row padded by pad bytes, and memory for it
// filled with 0xEE.
dd::SurfaceDesc paddedDesc(const dd::PixelFormat& format, uint32_t w, uint32_t h, uint32_t pad,
                           std::vector<uint8_t>& memory) {
  dd::SurfaceDesc d;
  d.dwWidth = w;
  d.dwHeight = h;
  // The pitch counts bytes: four 16-bit texels with a pad of 3 take 4 x 2 + 3 = 11. An odd pad
  // makes code that steps rows by width, or in whole pixels, land in the wrong place.
  d.lPitch = int32_t(w * (format.dwRGBBitCount / 8) + pad);
  d.ddpfPixelFormat = format;
  // The fill is a value the checks can tell from written pixels, so a byte that still holds it was
  // not touched.
  memory.assign(size_t(d.lPitch) * h, 0xEE);
  return d;
}

// ---- Texel conversion ----

struct Conversion {
  const char* what;
  dd::PixelFormat format;
  // Looked up by palette index and not by position, so the texels that share an index share one
  // expectation.
  uint32_t pixels[6];  // indices 0..5 of kTexels
};
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.what; }
class TexelConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(TexelConversion, GivesEachIndexItsPixelAndKeepsThePitch) {
  const Conversion& c = GetParam();
  const uint32_t bytes = c.format.dwRGBBitCount / 8;
  std::vector<uint8_t> memory;
  const dd::SurfaceDesc d = paddedDesc(c.format, 4, 2, 3, memory);
  const std::vector<dd::PaletteEntry> palette = samplePalette();
  Tex_ConvertTexels(&d, kTexels, palette.data(), memory.data());
  for (uint32_t i = 0; i < 8; ++i) {
    // Texel i is in row i / 4 and column i % 4. Rows are a pitch apart, so texel 5 starts one
    // pitch and one pixel into the memory.
    const uint8_t* p = memory.data() + (i / 4) * size_t(d.lPitch) + (i % 4) * bytes;
    EXPECT_EQ(readPixel(p, bytes), c.pixels[kTexels[i]]) << "texel " << i;
  }
  // The first byte after the four texels of row 0.
  EXPECT_EQ(memory[4 * bytes], 0xEE) << "the row's padding is left alone";
}

// Index 0 becomes 0 in every format, whatever its palette colour. Black at index 5 is also 0 in
// 5-6-5 and 5-5-5, but the alpha formats mark it opaque, as 0x8000 or 0xF000, and the 24 and
// 32-bit formats store 1 to keep it apart. Red in 5-6-5 is 31 << 11 = 0xF800. In 8-8-8-8 the alpha
// byte is left 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, TexelConversion,
    ::testing::Values(Conversion{"palettised 8-bit", kPal8, {0, 1, 2, 3, 4, 5}},
                      Conversion{"5-6-5", k565, {0, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0}},
                      Conversion{"5-5-5", k555, {0, 0x7C00, 0x03E0, 0x001F, 0x7FFF, 0}},
                      Conversion{"1-5-5-5 sets the alpha bit", k1555, {0, 0xFC00, 0x83E0, 0x801F, 0xFFFF, 0x8000}},
                      Conversion{"4-4-4-4", k4444, {0, 0xFF00, 0xF0F0, 0xF00F, 0xFFFF, 0xF000}},
                      Conversion{"8-8-8 keeps black off the key", k888, {0, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 1}},
                      Conversion{"8-8-8-8 without alpha", k8888, {0, 0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 1}}));

// ---- Mip levels ----

// A 256-wide page whose 4 x 4 corner holds red, green, blue and white quarters of 2 x 2, with
// the rest black; each block of the corner averages two of them.
struct MipCase {
  const char* what;
  dd::PixelFormat format;
  // One pixel of the level covers a block of 1 << shift texels on each side of the page.
  uint32_t shift;
  std::vector<uint32_t> pixels;  // row after row of the level's top-left 2 x 2
};
void PrintTo(const MipCase& c, std::ostream* os) { *os << c.what; }
class MipLevel : public ::testing::TestWithParam<MipCase> {};

TEST_P(MipLevel, AveragesBlocksThroughThePalette) {
  const MipCase& c = GetParam();
  // Eight full rows of index 6, which is black. Two rows of 4 x 4 blocks need exactly that many.
  std::vector<uint8_t> page(256 * 8, 6);
  const uint8_t corner[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) page[size_t(y) * 256 + size_t(x)] = corner[y][x];
  std::vector<dd::PaletteEntry> palette = samplePalette();
  palette[6] = {0, 0, 0, 0};         // as black as index 5: the lower index wins the tie
  palette[7] = {128, 128, 128, 0};  // the nearest to an even grey
  const uint32_t bytes = c.format.dwRGBBitCount / 8;
  std::vector<uint8_t> memory;
  // A level of 2 x 2 pixels is enough to cover the corner and its neighbours. The pad of 1 again
  // makes the pitch differ from the row length.
  const dd::SurfaceDesc d = paddedDesc(c.format, 2, 2, 1, memory);
  Tex_BuildMipLevel(&d, page.data(), 8, palette.data(), c.shift, memory.data());
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(readPixel(memory.data() + (i / 2) * size_t(d.lPitch) + (i % 2) * bytes, bytes), c.pixels[i]) << i;
  EXPECT_EQ(memory[2 * bytes], 0xEE) << "the row's padding is left alone";
}

// At shift 2 the first block holds 4 texels each of red, green, blue and white, so each channel is
// 8 x 255 / 16 = 127.5, cut to 0x7F. In the 8-bit format the nearest entry to that grey is index 7
// at 128, and the black blocks take index 5 over the equal index 6. At shift 0 the level's four
// pixels all lie inside the red quarter.
INSTANTIATE_TEST_SUITE_P(
    Levels, MipLevel,
    ::testing::Values(MipCase{"shift 1 on 8-8-8 copies each quarter", k888, 1, {0xFF0000, 0xFF00, 0xFF, 0xFFFFFF}},
                      MipCase{"shift 1 on 5-6-5", k565, 1, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
                      MipCase{"shift 2 averages the corner, then black", k888, 2, {0x7F7F7F, 0, 0, 0}},
                      MipCase{"shift 0 is the page itself", k565, 0, {0xF800, 0xF800, 0xF800, 0xF800}},
                      MipCase{"8-bit takes the nearest index", kPal8, 2, {7, 5, 5, 5}}));

TEST(MipLevelBounds, WritesNothingWhenItsBlocksWouldLeaveThePage) {
  const std::vector<uint8_t> page(256 * 4, 1);
  const std::vector<dd::PaletteEntry> palette = samplePalette();
  std::vector<uint8_t> memory;
  dd::SurfaceDesc d = paddedDesc(k565, 2, 2, 0, memory);
  // Two rows of blocks 4 texels high need 2 x 4 = 8 rows of the page.
  Tex_BuildMipLevel(&d, page.data(), 4, palette.data(), 2, memory.data());
  EXPECT_EQ(memory, std::vector<uint8_t>(8, 0xEE)) << "8 rows needed, 4 given";
  // At shift 1 the height needs 2 x 2 = 4 rows, which fits, so the width alone has to stop the
  // call: 256 x 2 = 512. The memory is still 8 bytes, so the refusal must come before the first
  // write.
  d.dwWidth = 256;
  Tex_BuildMipLevel(&d, page.data(), 4, palette.data(), 1, memory.data());
  EXPECT_EQ(memory, std::vector<uint8_t>(8, 0xEE)) << "512 columns needed";
}

// ---- Texture creation on each device profile ----

dd::DeviceProfile withFormats(std::vector<dd::PixelFormat> formats, bool colourKey, bool mipMaps = false) {
  // Starts from the production profile and changes every driver of the first card. The colour key
  // is taken away by clearing a capability bit. Mip-mapping works the other way round: its bit is
  // added on request and is not cleared otherwise.
  dd::DeviceProfile p = dd::productionProfile();
  for (dd::DriverProfile& d : p.cards[0].drivers) {
    d.textureFormats = formats;
    if (!colourKey) d.hardware.dpcTriCaps.dwTextureCaps &= ~D3DPTEXTURECAPS_TRANSPARENCY;
    if (mipMaps) d.hardware.dpcTriCaps.dwTextureFilterCaps |= D3DPTFILTERCAPS_MIPNEAREST;
  }
  return p;
}

class Textures : public DisplayTest {
 protected:
  void TearDown() override {
    // The textures are released while the display they were made on still exists. Records whose
    // creation failed can be passed as well, since the release skips what was not made.
    for (auto& t : made_) Tex_Release(t.get());
    DisplayTest::TearDown();
  }
  // The display and the two viewports over it, as the render start-up makes them.
  void build(const dd::DeviceProfile& profile) {
    // The profile has to be in place before the display is built, because the device and its
    // texture formats come from it.
    dd::setProfile(profile);
    buildDisplay();
    D3D_CreateViewports(&VidCtrl.viewport1Desc, &VidCtrl.viewport1, &VidCtrl.viewport2Desc, &VidCtrl.viewport2,
                        &VidCtrl.startupClearRect, &VidCtrl.clearRect, 0, 0, 640, 480);
  }
  // A record as the texture pages fill it.
  TextureSurface& texture(uint32_t width, uint32_t height, const uint8_t* texels, uint8_t depth,
                          bool transparent, int32_t mips = 0) {
    made_.push_back(std::make_unique<TextureSurface>());
    TextureSurface& t = *made_.back();
    // Every field starts at zero, so the surface pointers are null until a create call fills them.
    t = TextureSurface{};
    t.directDraw = VidCtrl.lpDD;
    t.texels = texels;
    t.width = width;
    t.height = height;
    t.bitDepth = depth;
    // The record points into the fixture's palette, so that vector must not be resized while
    // records exist.
    t.palette = palette_.data();
    t.transparent = transparent;
    t.mipCount = mips;
    return t;
  }
  // The pixel at (x, y) of any surface, as its bytes give it.
  static uint32_t at(dd::Surface* s, uint32_t x, uint32_t y) {
    dd::SurfaceDesc d;
    d.dwSize = dd::kSurfaceDescSize;
    // A lock that fails gives a value that no test here expects, so the comparison fails in place
    // of reading a bad pointer.
    if (s->lock(nullptr, &d, dd::DDLOCK_WAIT) != DD_OK) return 0xDEADBEEF;
    const uint32_t bytes = d.ddpfPixelFormat.dwRGBBitCount / 8;
    // Rows are found by the pitch the lock returned, which may be larger than the width in bytes.
    const uint32_t v = readPixel(static_cast<uint8_t*>(d.lpSurface) + y * size_t(d.lPitch) + x * bytes, bytes);
    s->unlock();
    return v;
  }
  static bool keyed(dd::Surface* s) {
    // The key's value is not looked at: the call succeeds when the surface has a source key and
    // returns an error when it has none.
    dd::ColorKey key;
    return s->getColorKey(dd::DDCKEY_SRCBLT, &key) == DD_OK;
  }
  // Draws the texture over (0, 0)-(100, 100) of the back buffer, nearest texels, no Z.
  void draw(const TextureSurface& t, bool colourKey, bool alphaBlend) {
    plat::device3d::Device* dev = VidCtrl.lpD3DDev2;
    const std::pair<uint32_t, uint32_t> states[] = {
        {D3DRENDERSTATE_TEXTUREHANDLE, t.textureHandle}, {D3DRENDERSTATE_ZENABLE, 0},
        {D3DRENDERSTATE_CULLMODE, D3DCULL_NONE},         {D3DRENDERSTATE_COLORKEYENABLE, colourKey},
        {D3DRENDERSTATE_ALPHABLENDENABLE, alphaBlend},   {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA}};
    // A failed ASSERT in a helper leaves the helper and not the test, so the pixel checks after it
    // would still run.
    for (auto [state, value] : states) ASSERT_EQ(dev->setRenderState(state, value), DD_OK);
    // The corners are already in screen pixels, and the texture coordinates span the whole
    // texture. A 2 x 2 texture thus shows each texel over 50 x 50 pixels.
    const D3DTLVERTEX quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0, 0},
                                 {100, 0, 0.5f, 1, 0xFFFFFFFF, 0, 1, 0},
                                 {100, 100, 0.5f, 1, 0xFFFFFFFF, 0, 1, 1},
                                 {0, 100, 0.5f, 1, 0xFFFFFFFF, 0, 0, 1}};
    ASSERT_EQ(dev->beginScene(), DD_OK);
    ASSERT_EQ(dev->drawPrimitive(D3DPT_TRIANGLEFAN, D3DVT_TLVERTEX, quad, 4, 0), DD_OK);
    ASSERT_EQ(dev->endScene(), DD_OK);
  }

  std::vector<dd::PaletteEntry> palette_ = samplePalette();
  // The records are held by pointer so that the references given out by texture() stay valid when
  // the vector grows. One test uses two of them side by side.
  std::vector<std::unique_ptr<TextureSurface>> made_;
};

struct Choice {
  const char* what;
  std::vector<dd::PixelFormat> formats;
  bool colourKey;
  uint8_t depth;
  bool transparent;
  // The red mask tells formats of equal depth apart. It is 0 for a palettised format, which has no
  // channel masks.
  uint32_t bits, redMask;  // the format taken
  uint8_t alphaEmulation;
  bool keyed;
  uint32_t red;  // the video texture's pixel for the red texel
  const char* logged;
};
void PrintTo(const Choice& c, std::ostream* os) { *os << c.what; }
class TextureFormatChoice : public Textures, public ::testing::WithParamInterface<Choice> {};

TEST_P(TextureFormatChoice, TakesTheFormatAndLoadsTheTexels) {
  const Choice& c = GetParam();
  build(withFormats(c.formats, c.colourKey));
  TextureSurface& t = texture(4, 2, kTexels, c.depth, c.transparent);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  EXPECT_EQ(t.systemDesc.ddpfPixelFormat.dwRGBBitCount, c.bits);
  EXPECT_EQ(t.systemDesc.ddpfPixelFormat.dwRBitMask, c.redMask);
  // The record's depth is overwritten with the depth actually taken: a request for 24 on a device
  // with only a 32-bit format ends as 32.
  EXPECT_EQ(t.bitDepth, c.bits);
  EXPECT_EQ(t.alphaEmulation, c.alphaEmulation);
  ASSERT_NE(t.videoSurface, nullptr);
  EXPECT_EQ(keyed(t.systemSurface), c.keyed);
  EXPECT_EQ(keyed(t.videoSurface), c.keyed);
  // A DirectDraw palette exists just when the format taken is 8-bit; for the others the colours
  // are already in the pixels.
  EXPECT_EQ(t.ddPalette != nullptr, c.bits == 8);
  EXPECT_NE(t.textureHandle, 0u);
  EXPECT_EQ(at(t.videoSurface, 1, 0), c.red) << "the video texture was loaded";
  // Texel 0 has index 0 and is stored as 0 in every case, whether the texture is keyed, uses alpha
  // or does neither.
  EXPECT_EQ(at(t.videoSurface, 0, 0), 0u);
  if (c.logged) {
    EXPECT_TRUE(log.contains(c.logged));
  }
  EXPECT_TRUE(log.contains("** Texture Surface Created"));
}

const std::vector<dd::PixelFormat> kProduction = {kPal8, k565, k1555};
// One alpha bit at the bottom: as few alpha bits as 1-5-5-5.
const dd::PixelFormat k5551 = dd::rgbFormat(dd::DDPF_RGB | dd::DDPF_ALPHAPIXELS, 16, 0xF800, 0x07C0, 0x003E, 0x0001);

// A transparent 8-bit texture keeps its depth and gets a key where the device has colour keys.
// Without them it takes the format with the fewest alpha bits, the first in the list on a tie, and
// alpha stands in for the key. With no alpha format either, it stays 8-bit and unkeyed. Red is
// then index 1, or the red field with the alpha bit: 0x7C00 | 0x8000 = 0xFC00, and 0xF800 | 1 =
// 0xF801.
INSTANTIATE_TEST_SUITE_P(
    Profiles, TextureFormatChoice,
    ::testing::Values(
        Choice{"8-bit keyed on the production device", kProduction, true, 8, true, 8, 0, 0, true, 1, nullptr},
        Choice{"16-bit takes the first 16-bit format", kProduction, true, 16, false, 16, 0xF800, 0, false, 0xF800,
               nullptr},
        Choice{"without colour keys 1-5-5-5 beats 4-4-4-4", {kPal8, k4444, k1555}, false, 8, true, 16, 0x7C00, 1,
               false, 0xFC00, "ColorKey not supported. Using Alpha Channel to simulate it"},
        Choice{"alpha formats that tie take the first: 5-5-5-1", {kPal8, k5551, k1555, k4444}, false, 8, true, 16,
               0xF800, 1, false, 0xF801, nullptr},
        Choice{"alpha formats that tie take the first: 1-5-5-5", {kPal8, k4444, k1555, k5551}, false, 8, true, 16,
               0x7C00, 1, false, 0xFC00, nullptr},
        Choice{"without keys or alpha formats the black halo", {kPal8, k565}, false, 8, true, 8, 0, 0, false, 1,
               "No Alpha Channel textures found (Black Halo Mode Enabled)"},
        Choice{"an opaque texture needs no key", {kPal8, k1555}, false, 8, false, 8, 0, 0, false, 1, nullptr},
        Choice{"24-bit takes the 32-bit slot when alone", {k8888}, true, 24, false, 32, 0xFF0000, 0, false,
               0xFF0000, nullptr},
        Choice{"24-bit takes its own slot", {k888, k8888}, true, 24, false, 24, 0xFF0000, 0, false, 0xFF0000,
               nullptr},
        Choice{"4-bit takes the next filled slot", {kPal8}, true, 4, true, 8, 0, 0, true, 1, nullptr}));

TEST_F(Textures, AnIllegalOrUnservedDepthIsFatal) {
  build(withFormats({kPal8}, true));
  // 12 is not a depth the code knows. 16, used next, is known, but this device has just an 8-bit
  // format and nothing deeper to fall back on. Both end in the same message.
  TextureSurface& odd = texture(4, 2, kTexels, 12, false);
  EXPECT_EQ(fatalCode([&] { Tex_CreateTexture(&odd, 1); }), 1);
  EXPECT_EQ(trap.boxText(), "Illegal Texture Bit Depth");
  TextureSurface& deep = texture(4, 2, kTexels, 16, false);
  EXPECT_EQ(fatalCode([&] { Tex_CreateTexture(&deep, 1); }), 1);
  EXPECT_EQ(trap.boxText(), "Illegal Texture Bit Depth");
}

TEST_F(Textures, MipLevelsAreDroppedWithoutMipMappingAndLeftEmptyWithIt) {
  build(withFormats(kProduction, true));
  TextureSurface& flat = texture(4, 2, kTexels, 16, false, 3);
  ASSERT_EQ(Tex_CreateTexture(&flat, 1), DD_OK);
  // The request for 3 levels is reset to 0, and the texture is then filled like one without mip
  // levels.
  EXPECT_EQ(flat.mipCount, 0);
  EXPECT_EQ(at(flat.systemSurface, 1, 0), 0xF800u);
}

TEST_F(Textures, MipLevelsAreMadeOnAMipMappingDevice) {
  build(withFormats(kProduction, true, true));
  // Every texel is red, so a converted surface would read 0xF800 at (0, 0). Reading 0 there is
  // what shows that the surface was left unfilled.
  const std::vector<uint8_t> texels(64, 1);
  TextureSurface& t = texture(8, 8, texels.data(), 16, false, 3);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  EXPECT_EQ(t.mipCount, 3);
  EXPECT_EQ(t.videoDesc.dwMipMapCount, 3u);
  // The surface itself has to be created as a mip-map chain; the count in the record alone would
  // not be enough.
  EXPECT_NE(t.videoDesc.ddsCaps.dwCaps & dd::DDSCAPS_MIPMAP, 0u);
  EXPECT_EQ(at(t.systemSurface, 0, 0), 0u) << "the texels of a mip-mapped texture are not converted here";
}

// The texture over a red back buffer: where index 0 lies, red must show through.
struct Drawn {
  const char* what;
  bool colourKey;
  bool alphaBlend;
  uint16_t atIndexZero;
};
void PrintTo(const Drawn& d, std::ostream* os) { *os << d.what; }
class DrawnTexture : public Textures, public ::testing::WithParamInterface<Drawn> {};

TEST_P(DrawnTexture, ShowsTheBackgroundWhereIndexZeroLies) {
  const Drawn& d = GetParam();
  // Both branches offer the same three formats. Without the colour key the texture moves from
  // 8-bit to 1-5-5-5, where index 0 has alpha 0.
  build(d.colourKey ? withFormats(kProduction, true) : withFormats({kPal8, k565, k1555}, false));
  const uint8_t texels[4] = {0, 2, 2, 0};
  TextureSurface& t = texture(2, 2, texels, 8, true);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  // The background is drawn first, in a colour the texture does not contain, so that red can only
  // be the background showing through.
  BLT_ClrScreen(255, 0, 0);
  draw(t, d.colourKey, d.alphaBlend);
  // Each texel covers 50 x 50 pixels. (25, 25) is texel (0, 0) with index 0, (75, 25) is texel (1,
  // 0) with green, and (150, 150) lies outside the rectangle.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 25, 25), d.atIndexZero);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 75, 25), 0x07E0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 150, 150), 0xF800);
}

// In the last case the texture relies on alpha, but blending is off, so the 0 stored for index 0
// is drawn as plain black over the red.
INSTANTIATE_TEST_SUITE_P(Keys, DrawnTexture,
                         ::testing::Values(Drawn{"by its colour key", true, false, 0xF800},
                                           Drawn{"by the alpha that simulates the key", false, true, 0xF800},
                                           Drawn{"black when the alpha is not blended", false, false, 0x0000}));

TEST_F(Textures, ARestoredTextureIsRebuiltFromItsSystemCopy) {
  build(withFormats(kProduction, true));
  const uint8_t texels[4] = {0, 2, 2, 0};
  TextureSurface& t = texture(2, 2, texels, 8, true);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  dd::loseSurfaces();
  ASSERT_EQ(t.videoSurface->isLost(), DDERR_SURFACELOST);
  // The display's own surfaces come back first, then the video surface, and the texture is rebuilt
  // after both.
  ASSERT_TRUE(Vid_RestoreSurfaces());
  ASSERT_EQ(t.videoSurface->restore(), DD_OK);
  // Starts at a step other than None, so the check below shows that success resets it.
  TexRestoreStep failed = TexRestoreStep::Load;
  ASSERT_EQ(Tex_RestoreTexture(&t, &failed), DD_OK);
  EXPECT_EQ(failed, TexRestoreStep::None);
  EXPECT_EQ(at(t.videoSurface, 1, 0), 2u);
  EXPECT_TRUE(keyed(t.videoSurface));
  // getPalette hands out a counted reference, so it has to be released or the palette would
  // outlive the texture. Success here shows that the palette was attached again along with the
  // key.
  dd::Palette* palette = nullptr;
  ASSERT_EQ(t.videoSurface->getPalette(&palette), DD_OK);
  palette->release();
  BLT_ClrScreen(255, 0, 0);
  // Drawing it again shows that the handle in the record works after the rebuild, which reading
  // the pixels alone would not tell.
  draw(t, true, false);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 75, 25), 0x07E0);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 25, 25), 0xF800);
}

TEST_F(Textures, ARebuildThatCannotMakeItsSurfaceNamesTheStep) {
  build(withFormats(kProduction, true));
  TextureSurface& t = texture(4, 2, kTexels, 16, false);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  // A bit count that fits no pixel format makes the surface creation fail, which is the first step
  // of the rebuild that can be reached this way.
  t.videoDesc.ddpfPixelFormat.dwRGBBitCount = 13;
  TexRestoreStep failed = TexRestoreStep::None;
  EXPECT_EQ(Tex_RestoreTexture(&t, &failed), DDERR_INVALIDPIXELFORMAT);
  EXPECT_EQ(failed, TexRestoreStep::CreateSurface);
  // After the failure the record holds no pointer to the old surface, so a later release has
  // nothing to free twice.
  EXPECT_EQ(t.videoSurface, nullptr);
}

TEST_F(Textures, ABlitSurfaceHoldsDisplayPixelsKeyedOnBlack) {
  build(withFormats(kProduction, true));
  TextureSurface& t = texture(4, 2, kTexels, 8, true);
  ASSERT_EQ(Tex_CreateBlitSurface(&t), DD_OK);
  EXPECT_EQ(t.videoSurface, nullptr);
  EXPECT_TRUE(keyed(t.systemSurface));
  // The 8-bit texels are stored as 5-6-5 pixels of the display, so the blit has no palette to look
  // up.
  EXPECT_EQ(at(t.systemSurface, 1, 0), 0xF800u);
  BLT_ClrScreen(0, 0, 255);
  BLT_Sprite(10, 20, t.systemSurface, 0, 0, 4, 2);
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 10, 20), 0x001F) << "index 0 is keyed out";
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 11, 20), 0xF800);
  // Row 1, column 1 is texel 5, which has index 5. On the 16-bit display its black is stored as 0,
  // the same as the key, so it cannot be told from index 0.
  EXPECT_EQ(pixelAt(VidCtrl.backBuffer, 11, 21), 0x001F) << "black at index 5 is black, so keyed too";
  EXPECT_TRUE(log.contains("** Blitting Surface Created **"));
}

TEST_F(Textures, ReleaseFreesWhatWasMadeAndSkipsWhatWasNot) {
  build(withFormats(kProduction, true));
  // Counted after the display is built, so the display's own surfaces are part of the base figure
  // and the difference is the texture alone.
  const int before = dd::liveSurfaces();
  TextureSurface& t = texture(4, 2, kTexels, 8, true);
  ASSERT_EQ(Tex_CreateTexture(&t, 1), DD_OK);
  EXPECT_GT(dd::liveSurfaces(), before);
  // A result of 0 means that no references remain. The pointers are also cleared, so the release
  // in TearDown finds nothing left to free.
  EXPECT_EQ(Tex_Release(&t), 0u);
  EXPECT_EQ(t.systemSurface, nullptr);
  EXPECT_EQ(t.videoSurface, nullptr);
  EXPECT_EQ(t.videoTexture, nullptr);
  EXPECT_EQ(t.systemTexture, nullptr);
  EXPECT_EQ(t.ddPalette, nullptr);
  EXPECT_EQ(dd::liveSurfaces(), before);
  // A blit surface fills fewer fields than a texture, so this takes the release through the null
  // ones.
  TextureSurface& blit = texture(4, 2, kTexels, 8, false);
  ASSERT_EQ(Tex_CreateBlitSurface(&blit), DD_OK);
  EXPECT_EQ(Tex_Release(&blit), 0u) << "a blit surface has no video surface, texture or palette";
  EXPECT_EQ(dd::liveSurfaces(), before);
}

TEST_F(Textures, ARecordWithoutTexelsIsRefusedNotRead) {
  build(withFormats(kProduction, true));
  TextureSurface& t = texture(4, 2, nullptr, 16, false);
  // The missing texels are reported as an error code, unlike an unusable depth, which is fatal.
  // The same code is left in the global DDRVAL for callers that look there.
  EXPECT_EQ(Tex_CreateTexture(&t, 1), DDERR_INVALIDPARAMS);
  EXPECT_EQ(DDRVAL, DDERR_INVALIDPARAMS);
}

}  // namespace
