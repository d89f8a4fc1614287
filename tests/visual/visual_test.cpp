// The visual module's records: the shared materials, the texture-format choice, blend modes,
// matrices, the load-time triangle order, visual allocation and the material colours.
#include "visual/visual.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "display/vidctrl.h"
#include "platform/device3d.h"
#include "platform/video_profile.h"
#include "support/recording_device.h"
#include "visual/vbl.h"
#include "visual_fixture.h"
#include "visualswriter.h"

namespace {

// Packs a colour as 0x00RRGGBB with an alpha byte of 0, so rgb(1, 2, 3) is 0x010203. The arguments
// are not masked: a value above 255 would spill into the next channel.
uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Reads the description back from the Direct3D object behind a material record, so the tests see
// what the device was given and not only the record. The rest of the structure starts at zero,
// which lets two results be compared byte for byte.
D3DMATERIAL descOf(uint8_t material) {
  D3DMATERIAL d{};
  d.dwSize = plat::device3d::kMaterialSize;
  visMaterials[material].material->getMaterial(&d);
  return d;
}

using MaterialTest = VisualTest;

// With 20 materials the tolerance is 48: the newest fitting material is taken unless an older
// one fits within 46, so the oldest close material wins.
TEST_F(MaterialTest, ColourToleranceGrowsWithTheMaterialsMade) {
  // The two lie 57 apart in blue, so a probe between them can be near both: blue 147 is 47 from a
  // and 10 from b, blue 146 is 46 from a and 11 from b.
  const uint8_t a = visAllocMaterial(rgb(100, 100, 100), 0, 0);
  const uint8_t b = visAllocMaterial(rgb(100, 100, 157), 0, 0);
  // The loop runs on the table's count, not on i, so a colour that found a partner would only cost
  // another turn. Red 250 keeps the fillers 150 away from a and b, and they differ among
  // themselves by at least 50 in green or 80 in blue.
  for (int i = 0; visMaterialCount < 20; ++i) visAllocMaterial(rgb(250, (i % 6) * 50, (i / 6) * 80), 0, 0);
  ASSERT_EQ(visMaterialCount, 20);
  // The tolerance is an exclusive bound: at 48 a difference of 47 is still close and 48 is not.
  EXPECT_EQ(visColourCloseness(rgb(0, 0, 0), rgb(47, 0, 0)), 1);
  EXPECT_EQ(visColourCloseness(rgb(0, 0, 0), rgb(48, 0, 0)), 0);
  EXPECT_EQ(visAllocMaterial(rgb(100, 100, 147), 0, 0), b);  // 47 from a: only b fits
  EXPECT_EQ(visAllocMaterial(rgb(100, 100, 146), 0, 0), a);  // 46 from a: a replaces b
  EXPECT_EQ(visMaterialCount, 20);
}

TEST_F(MaterialTest, FirstColourIsAlwaysNew) {
  // The index returned is the record's place in the table, counted from 0, and SetUp leaves the
  // table empty.
  EXPECT_EQ(visAllocMaterial(rgb(10, 20, 30), 0, 0), 0);
  EXPECT_EQ(visAllocMaterial(rgb(10, 20, 30), 0, VIS_SPECULAR), 1);  // other flags never share
  EXPECT_EQ(visMaterialCount, 2);
}

TEST_F(MaterialTest, TexturesShareOneDirect3DMaterialInTwoRecords) {
  // Texture 7 and texture 9 need records of their own, but both are made from white, so one
  // Direct3D object and one handle serve the two records.
  const uint8_t first = visAllocMaterial(rgb(200, 10, 10), 7, VIS_COLOURKEY);
  const uint8_t second = visAllocMaterial(rgb(10, 200, 10), 9, VIS_COLOURKEY);  // textured: colour is white
  EXPECT_NE(first, second);
  EXPECT_EQ(visMaterials[first].material, visMaterials[second].material);
  EXPECT_EQ(visMaterials[first].handle, visMaterials[second].handle);
  EXPECT_EQ(visMaterials[second].texture, 9u);
  EXPECT_EQ(visMaterials[second].colour, 0x00FFFFFFu);
  // Black finds the record made with green, because the colour passed for a textured material
  // plays no part in the search.
  EXPECT_EQ(visAllocMaterial(rgb(0, 0, 0), 9, VIS_COLOURKEY), second);
  const D3DMATERIAL d = descOf(first);
  EXPECT_EQ(d.diffuse.r, 1.0f);  // made from white
}

TEST_F(MaterialTest, SelfLitDropsSmoothAndSpecularAndLightsItself) {
  // The colour holds alpha 0xFF, red 0x33, green 0x66 and blue 0x99. It moves to the emissive
  // part, so green gives 102 / 255 = 0.4 there, while diffuse keeps only the alpha.
  const uint8_t m = visAllocMaterial(0xFF336699u, 0, VIS_SELFLIT | VIS_SMOOTH | VIS_SPECULAR);
  EXPECT_EQ(visMaterials[m].flags, VIS_SELFLIT);
  const D3DMATERIAL d = descOf(m);
  EXPECT_FLOAT_EQ(d.emissive.g, 0x66 / 255.0f);
  EXPECT_EQ(d.diffuse.r, 0.0f);
  EXPECT_FLOAT_EQ(d.diffuse.a, 1.0f);
  EXPECT_EQ(d.power, 0.0f);
}

TEST_F(MaterialTest, SpecularMaterialHasPowerFifty) {
  const D3DMATERIAL d = descOf(visAllocMaterial(rgb(1, 2, 3), 0, VIS_SPECULAR));
  EXPECT_EQ(d.power, 50.0f);
  EXPECT_EQ(d.specular.r, 1.0f);
  EXPECT_FLOAT_EQ(d.ambient.b, 3 / 255.0f);
}

// Mended: translucent triangles of different alphas do not share a material.
TEST_F(MaterialTest, TranslucentAlphasKeepTheirOwnMaterials) {
  const uint8_t flags = VIS_TRANSLUCENT | VIS_BLEND_ALPHA;
  const uint8_t half = visAllocMaterial(0x80FFFFFFu, 0, flags);
  const uint8_t faint = visAllocMaterial(0x30FFFFFFu, 0, flags);
  EXPECT_NE(half, faint);
  EXPECT_FLOAT_EQ(descOf(half).diffuse.a, 128 / 255.0f);
  EXPECT_FLOAT_EQ(descOf(faint).diffuse.a, 48 / 255.0f);
  // The colour is one step off in each channel and the alpha is the same, so near colours still
  // share; only the alpha has to match.
  EXPECT_EQ(visAllocMaterial(0x80FEFEFEu, 0, flags), half);
}

TEST_F(MaterialTest, FullTableGivesNoMaterial) {
  for (int f = 0; f < 256; ++f) {
    // Self-lit materials lose their smooth and specular flags, so several of these flag bytes
    // would end in the same record. The bytes that remain each make a record of their own and
    // together fill the table exactly.
    if (f & VIS_SELFLIT) continue;
    ASSERT_NE(visAllocMaterial(rgb(5, 5, 5), 0, uint8_t(f)), kNoMaterial);
  }
  EXPECT_EQ(visMaterialCount, kMaxMaterials);
  EXPECT_EQ(visAllocMaterial(rgb(5, 5, 5), 0, 0), 0);  // sharing still works
  // A new texture or a new flag needs a new record, and none is left, so the call returns
  // kNoMaterial where the line before could share record 0.
  EXPECT_EQ(visAllocMaterial(rgb(5, 5, 5), 4, 0), kNoMaterial);
  EXPECT_EQ(visAllocMaterial(rgb(5, 5, 5), 0, VIS_SELFLIT), kNoMaterial);
}

TEST_F(MaterialTest, FlushReleasesEveryMaterial) {
  visAllocMaterial(rgb(1, 1, 1), 3, 0);
  visAllocMaterial(rgb(1, 1, 1), 4, 0);  // a second reference to the same material
  visAllocMaterial(rgb(200, 0, 0), 0, 0);
  // Counted after the allocations: three records exist but only two Direct3D objects, since the
  // textured pair shares one. The flush must therefore lower the count by 2, not 3.
  const int live = plat::device3d::liveObjects();
  visFlush();
  EXPECT_EQ(plat::device3d::liveObjects(), live - 2);
  EXPECT_EQ(visMaterialCount, 0);
}

// ---- texture format ----

struct FormatCase {
  // In the order in which the driver lists them, which must not matter to the choice.
  std::vector<plat::video::PixelFormat> formats;
  uint8_t expected;
};

// Fills in only the size, the RGB flag and the bit depth, the fields that set these cases apart.
plat::video::PixelFormat rgbFormat(uint32_t bits) {
  plat::video::PixelFormat f;
  f.dwSize = plat::video::kPixelFormatSize;
  f.dwFlags = plat::video::DDPF_RGB;
  f.dwRGBBitCount = bits;
  return f;
}

class TextureFormatChoice : public ::testing::TestWithParam<FormatCase> {};

TEST_P(TextureFormatChoice, PrefersPalettisedThenSixteenBit) {
  DisplayDriver driver{};
  for (const plat::video::PixelFormat& f : GetParam().formats)
    driver.textureFormats[driver.textureFormatCount++].ddpfPixelFormat = f;
  // Both globals get known values first, so what is checked below can only come from this call.
  visModuleReady = 0;
  visTextureFormat = VIS_TEXFMT_NONE;
  visInitModule(&driver);
  EXPECT_EQ(visTextureFormat, GetParam().expected);
  EXPECT_EQ(visModuleReady, GetParam().expected != VIS_TEXFMT_NONE);
  // No fixture releases the module here, so the flag is cleared by hand to keep it from reaching
  // later tests.
  visModuleReady = 0;
}

// A driver without any listed format gets 8 bit. A palettised format wins whether it stands before
// or after the 16-bit one. Plain RGB of 8 bits is not palettised and counts as unusable, as does
// 32 bits alone.
INSTANTIATE_TEST_SUITE_P(
    Drivers, TextureFormatChoice,
    ::testing::Values(FormatCase{{}, VIS_TEXFMT_8BIT}, FormatCase{{rgbFormat(16)}, VIS_TEXFMT_16BIT},
                      FormatCase{{rgbFormat(16), plat::video::palettised8Format()}, VIS_TEXFMT_8BIT},
                      FormatCase{{plat::video::palettised8Format(), rgbFormat(16)}, VIS_TEXFMT_8BIT},
                      FormatCase{{rgbFormat(32), rgbFormat(16), rgbFormat(24)}, VIS_TEXFMT_16BIT},
                      FormatCase{{rgbFormat(8)}, VIS_TEXFMT_NONE}, FormatCase{{rgbFormat(32)}, VIS_TEXFMT_NONE}));

TEST_F(VisualTest, NoUsableTextureFormatIsFatal) {
  // The entry of the driver in use is overwritten, since that is the one visInit looks at. A
  // single 32-bit format is one of the choices that yield VIS_TEXFMT_NONE.
  DisplayDriver& d = VidCtrl.cards[VidCtrl.chosenCard].drivers[vidChosenDriver];
  d.textureFormatCount = 1;
  d.textureFormats[0].ddpfPixelFormat = rgbFormat(32);
  ExitTrap trap;
  // SetUp has already started the module, so it has to be released before visInit can be tried
  // again. The trap stands before that call to catch the exit as an exception.
  visRelease();
  // A start of -1 tells "no exit at all" apart from an exit with code 1.
  int code = -1;
  try {
    visInit();
  } catch (const ProcessExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 1);
  EXPECT_EQ(trap.boxText(), "Visual Initialisation Failed");
}

TEST_F(VisualTest, ReleaseWithoutStartOnlyLogs) {
  // The first call undoes the start made by SetUp. Clearing the log after it means that the
  // message found can only come from the second call.
  visRelease();
  log.clear();
  visRelease();
  EXPECT_TRUE(log.contains("Module Visuals[v0.6] has not been initialized"));
}

// ---- blend modes ----

TEST_F(VisualTest, BlendModeSendsItsStatesOnlyOnChange) {
  RecordingDevice rec;
  // The cache is what a request is compared with, so it is set to another mode to make the
  // additive request count as a change.
  VidCtrl.render.alphaBlendCache = VIS_BLEND_OPAQUE;
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  using S = RecordingDevice::StateSet;
  EXPECT_EQ(rec.states(), (std::vector<S>{{D3DRENDERSTATE_BLENDENABLE, 1},
                                          {D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA},
                                          {D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE},
                                          {D3DRENDERSTATE_ZWRITEENABLE, 0}}));
  rec.clear();
  visSetBlendMode(VIS_BLEND_ADDITIVE);
  visSetBlendMode(5);  // neither a mode nor a Z-write request
  EXPECT_TRUE(rec.states().empty());
  // With the Z-write bit set the call touches that one state and leaves the cached blend mode
  // alone, as the check of the cache shows.
  visSetBlendMode(VIS_BLEND_ZWRITE | 1);
  EXPECT_EQ(rec.states(), (std::vector<S>{{D3DRENDERSTATE_ZWRITEENABLE, 1}}));
  EXPECT_EQ(VidCtrl.render.alphaBlendCache, VIS_BLEND_ADDITIVE);
  rec.clear();
  visSetBlendMode(VIS_BLEND_DARKEN);
  // Source factor zero and destination factor one minus the source colour: a source of 0.25 leaves
  // 0.75 of what is on the screen.
  EXPECT_EQ(rec.sent(D3DRENDERSTATE_DESTBLEND), std::vector<uint32_t>{D3DBLEND_INVSRCCOLOR});
  EXPECT_EQ(rec.sent(D3DRENDERSTATE_SRCBLEND), std::vector<uint32_t>{D3DBLEND_ZERO});
}

// ---- matrices ----

struct AngleCase {
  // A full turn is 65536 units, so 0x4000 is a quarter turn and 0x8000 a half turn.
  uint16_t heading, pitch, roll;
  Vec3 forward;  // row 2
  Vec3 up;       // row 1
};

class MatrixFromAngles : public VisualTest, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(MatrixFromAngles, TurnsTheRows) {
  const AngleCase c = GetParam();
  Matrix m;
  const uint16_t angles[3] = {c.heading, c.pitch, c.roll};
  // The position goes to row 3 and the fourth column stays 0, 0, 0, 1, of which the checks below
  // take samples.
  visMatrixFromAngles(m, Vec3{1, 2, 3}, angles);
  EXPECT_NEAR(m.m[2][0], c.forward.x, 1e-5);
  EXPECT_NEAR(m.m[2][1], c.forward.y, 1e-5);
  EXPECT_NEAR(m.m[2][2], c.forward.z, 1e-5);
  EXPECT_NEAR(m.m[1][0], c.up.x, 1e-5);
  EXPECT_NEAR(m.m[1][1], c.up.y, 1e-5);
  EXPECT_NEAR(m.m[1][2], c.up.z, 1e-5);
  EXPECT_EQ(m.m[3][0], 1.0f);
  EXPECT_EQ(m.m[3][2], 3.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[0][3], 0.0f);
}

// A quarter turn of heading takes forward from +z to +x, one of pitch takes forward down to -y and
// up to +z, and one of roll takes up to -x and leaves forward alone.
INSTANTIATE_TEST_SUITE_P(Headings, MatrixFromAngles,
                         ::testing::Values(AngleCase{0, 0, 0, {0, 0, 1}, {0, 1, 0}},
                                           AngleCase{0x4000, 0, 0, {1, 0, 0}, {0, 1, 0}},
                                           AngleCase{0x8000, 0, 0, {0, 0, -1}, {0, 1, 0}},
                                           AngleCase{0, 0x4000, 0, {0, -1, 0}, {0, 0, 1}},
                                           AngleCase{0, 0, 0x4000, {0, 0, 1}, {-1, 0, 0}}));

// ---- triangle order ----

TEST_F(VisualTest, OpaqueTrianglesSortBeforeBlendedOnes) {
  // The blended material is made first and so has the lowest index. An order by material index
  // would put its triangle at an end by chance of allocation, so the sort has to look at the
  // material itself.
  const uint8_t blended = visAllocMaterial(0x80FFFFFFu, 0, VIS_TRANSLUCENT | VIS_BLEND_ALPHA);
  const uint8_t opaque = visAllocMaterial(rgb(9, 9, 9), 0, 0);
  const uint8_t texturedHigh = visAllocMaterial(rgb(9, 9, 9), 20, 0);
  const uint8_t texturedLow = visAllocMaterial(rgb(9, 9, 9), 10, 0);
  VisPolygon t[5]{};
  const uint8_t mats[5] = {blended, opaque, texturedLow, texturedHigh, opaque};
  std::vector<const VisPolygon*> items;
  for (int i = 0; i < 5; ++i) {
    t[i].material = mats[i];
    // The sort moves pointers, not polygons, so the addresses still tell the two triangles of
    // equal material apart afterwards.
    items.push_back(&t[i]);
  }
  visSortPolys(items.data(), 5);
  // The larger texture handle first; of the two equal untextured triangles the later first.
  EXPECT_EQ(items, (std::vector<const VisPolygon*>{&t[3], &t[2], &t[4], &t[1], &t[0]}));
}

// ---- visuals ----

TEST_F(VisualTest, ChildrenAreLinkedNewestFirstAndTheCountWaitsForTheirTriangles) {
  // The new visual is placed at index visCount without raising it, so a second call returns the
  // same slot until the caller commits by counting up.
  const uint16_t root = visAllocVisual(kNoVisual);
  EXPECT_EQ(root, 0);
  EXPECT_EQ(visAllocVisual(kNoVisual), 0);  // nothing committed yet
  visCount = 1;
  const uint16_t a = visAllocVisual(root);
  visCount = 2;
  const uint16_t b = visAllocVisual(root);
  EXPECT_EQ(visuals[root].firstChild, b);
  EXPECT_EQ(visuals[b].nextSibling, a);
  EXPECT_EQ(visuals[a].nextSibling, kNoVisual);
  EXPECT_EQ(visuals[b].parent, root);
  EXPECT_EQ(visuals[b].batchStamp, kFirstBatchStamp);
  EXPECT_EQ(visuals[b].local.m[2][2], 1.0f);
  // With the count at the limit there is no slot left, and the call must say so instead of writing
  // behind the table.
  visCount = kMaxVisuals;
  EXPECT_EQ(visAllocVisual(kNoVisual), kNoVisual);
  // The count was made up, so it is set back before TearDown releases the module.
  visCount = 0;
}

// A visual of two triangles in two colours, each colour its own material.
std::vector<uint8_t> twoColourFile() {
  // The triangles 0-1-2 and 1-3-2 share the edge from 1 to 2 and form a unit square. Their colours
  // are far enough apart to get two materials.
  ObdFile f;
  f.root.positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
  ObdPolygon red{0x01, 200, 40, 40, kObdUntextured, 0, 0, {{0}, {1}, {2}}};
  ObdPolygon blue{0x01, 30, 30, 220, kObdUntextured, 0, 0, {{1}, {3}, {2}}};
  f.root.polygons = {red, blue};
  return writeObd(f);
}

TEST_F(VisualTest, SetColoursTintsAVisualsMaterialsAndRestoresThemExactly) {
  const auto file = twoColourFile();
  ASSERT_EQ(visParseFile(file.data(), file.size()), VIS_LOAD_OK);
  // The order counts: parsing sets visCount, the lists are built from the visuals it covers, and
  // visSetColours is then checked through those lists.
  visBuildMatLists(visCount);
  ASSERT_EQ(visMatLists[0].count, 2);
  const D3DMATERIAL before = descOf(visMatLists[0].materials[1]);
  // The arguments after the visual are alpha, red, green and blue, and a negative one stands for
  // the material's own value. Here the alpha is kept and the colour replaced; four negatives below
  // bring back everything.
  visSetColours(0, -1.0f, 0.5f, 0.5f, 0.5f);
  D3DMATERIAL grey = descOf(visMatLists[0].materials[1]);
  EXPECT_EQ(grey.diffuse.r, 0.5f);
  EXPECT_EQ(grey.emissive.b, 0.5f);
  EXPECT_EQ(grey.specular.g, 0.5f);
  EXPECT_EQ(grey.diffuse.a, before.diffuse.a);  // alpha kept
  visSetColours(0, -1.0f, -1.0f, -1.0f, -1.0f);
  const D3DMATERIAL after = descOf(visMatLists[0].materials[1]);
  // A comparison of bytes allows no rounding, so the old values must return exactly and not merely
  // come close.
  EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0);
}

}  // namespace
