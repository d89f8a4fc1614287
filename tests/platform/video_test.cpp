// The video device: cards from the profile, per-face reference counts, the flipping chain and
// its exchanging flip, Z attachment, lock and pitch, blits that refuse rectangles outside either
// surface, colour keys, video memory, palettes, loss and restore, presentation through SDL.
#include "platform/video.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/video_profile.h"
#include "platform/window.h"

namespace {

using namespace plat::video;

// Releases the face it holds when the test ends, whatever happened.
template <typename T>
struct Held {
  // Owned reference, or null. Nothing here releases an old value before out() hands out its
  // address, so a Held is passed to another create call only while p is still null, as after a
  // refused create.
  T* p = nullptr;
  Held() = default;
  // A copy would release the same reference a second time in its destructor.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p) p->release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

intptr_t quietProc(plat::window::Handle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return plat::window::defWindowProc(w, m, wp, lp);
}

// Flags just the caps and the size. A caller that sets another field must also OR in its DDSD
// flag, as the Z buffer and pixel format tests do.
SurfaceDesc sized(uint32_t caps, uint32_t width, uint32_t height) {
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = width;
  d.dwHeight = height;
  d.ddsCaps.dwCaps = caps;
  return d;
}

// Gives no width or height: the primary takes its size from the display mode. One back buffer
// makes a chain of two surfaces, which the video memory test counts on.
SurfaceDesc flippingPrimary() {
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
  d.dwBackBufferCount = 1;
  return d;
}

// Fixture that owns the window, one DirectDraw object and the surfaces a test makes. Surfaces
// created through make() or keep() are released by TearDown; those in a local Held go when the
// test body returns, which is before TearDown checks the live counts.
class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override { start(true); }
  void start(bool headless) {
    plat::shutdown();
    plat::Options o;
    o.headless = headless;
    ASSERT_TRUE(plat::init(o));
    resetSwitches();
    ASSERT_TRUE(plat::window::registerClass({"VideoTest", quietProc}));
    window = plat::window::createWindow("VideoTest", "Video", 0, 0, 640, 480);
    ASSERT_NE(window, 0u);
  }
  // The faces are released while the platform is still up. Profile and switches are global, so
  // they are put back here or a changed card would reach the next test.
  void TearDown() override {
    releaseAll();
    resetProfile();
    resetSwitches();
    plat::shutdown();
  }
  // Also the leak check of each test: after the surfaces and then the DirectDraw object are
  // released, both live counts must be zero. A reference left over anywhere in the test fails
  // here.
  void releaseAll() {
    // The comma expression releases the face and then yields nullptr, so an entry cannot be
    // released twice. Entries left null by a failed create are skipped.
    for (Surface*& s : surfaces) s = (s ? (s->release(), nullptr) : nullptr);
    if (ddraw.p) ddraw.p->release();
    // Cleared because the destructor of ddraw runs later, with the fixture, and would release the
    // face again.
    ddraw.p = nullptr;
    EXPECT_EQ(liveSurfaces(), 0);
    EXPECT_EQ(liveDirectDraws(), 0);
  }
  // A null GUID asks for the primary card. A test that changes the profile calls setProfile before
  // this.
  void createDirectDraw() { ASSERT_EQ(directDrawCreate(nullptr, ddraw.out()), DD_OK); }
  // Exclusive full-screen level is what a flipping primary requires. The 16-bit mode gives two
  // bytes per pixel, the only depth pixel() can read.
  void goExclusive() {
    createDirectDraw();
    ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    ASSERT_EQ(ddraw->setDisplayMode(640, 480, 16, 0, 0), DD_OK);
  }
  // The primary with its back buffer, and the back buffer found through the chain.
  void createChain() {
    goExclusive();
    SurfaceDesc d = flippingPrimary();
    ASSERT_EQ(ddraw->createSurface(&d, keep()), DD_OK);
    // A plain copy of the pointer, with no reference of its own; the entry in surfaces is the one
    // that gets released. The same holds for back.
    primary = surfaces.back();
    ASSERT_EQ(primary->getAttachedSurface(SurfaceCaps{DDSCAPS_BACKBUFFER}, keep()), DD_OK);
    back = surfaces.back();
  }
  // Takes the description by value so that a temporary can be passed although createSurface wants
  // a pointer to a mutable one. EXPECT is used because the ASSERT macros need a function returning
  // void.
  Surface* make(SurfaceDesc d) {
    EXPECT_EQ(ddraw->createSurface(&d, keep()), DD_OK);
    return surfaces.back();
  }
  // Adds an empty slot and returns its address for a create call to fill. The address holds only
  // until the next keep(), since push_back may move the vector's storage; keep the Surface
  // pointer, not the slot.
  Surface** keep() {
    surfaces.push_back(nullptr);
    return &surfaces.back();
  }
  // Reads one 16-bit pixel under a lock of the whole surface and unlocks before returning, as a
  // second lock would be refused as busy. A failed lock gives 0xDEAD, a value no test expects.
  static uint16_t pixel(Surface* s, uint32_t x, uint32_t y) {
    SurfaceDesc d;
    d.dwSize = kSurfaceDescSize;
    if (s->lock(nullptr, &d, DDLOCK_WAIT) != DD_OK) return 0xDEAD;
    // lPitch is in bytes, so it is halved to count 16-bit pixels. With a pitch of 1280, pixel
    // (639, 479) is at index 479 * 640 + 639 = 307199, the last of the 307200.
    const uint16_t v = static_cast<uint16_t*>(d.lpSurface)[size_t(y) * (d.lPitch / 2) + x];
    s->unlock();
    return v;
  }
  // A null rectangle fills the whole surface. The fill must succeed, so tests of refused fills
  // call blt themselves.
  static void fill(Surface* s, const Rect* r, uint32_t color) {
    BltFx fx;
    fx.dwSize = kBltFxSize;
    fx.dwFillColor = color;
    ASSERT_EQ(s->blt(r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  }

  plat::window::Handle window = 0;
  Held<DirectDraw> ddraw;
  std::vector<Surface*> surfaces;
  Surface* primary = nullptr;
  Surface* back = nullptr;
};

TEST_F(VideoTest, EnumeratesTheProfileCardsWithTheirGuids) {
  DeviceProfile p;
  CardProfile primaryCard = productionProfile().cards[0];
  CardProfile second = primaryCard;
  second.primary = false;
  second.guid = Guid{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  second.description = "Second card";
  // Copied from second, so it keeps the description and differs in the GUID. That is why "Second
  // card" is expected twice in the list: a card that cannot be created is still enumerated.
  CardProfile broken = second;
  broken.guid.data1 = 0x9;
  broken.createFails = true;
  p.cards = {primaryCard, second, broken};
  setProfile(p);
  std::vector<std::string> seen;
  std::vector<bool> nullGuid;
  ASSERT_EQ(directDrawEnumerate([&](const Guid* g, const char* description, const char*) {
              seen.emplace_back(description);
              nullGuid.push_back(g == nullptr);
              return true;
            }),
            DD_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"Primary Display Driver", "Second card", "Second card"}));
  EXPECT_EQ(nullGuid, (std::vector<bool>{true, false, false}));

  int calls = 0;
  // The first call answers 1 < 2, true, and the second 2 < 2, false, so the third card is never
  // offered.
  directDrawEnumerate([&](const Guid*, const char*, const char*) { return ++calls < 2; });
  EXPECT_EQ(calls, 2) << "a callback answering false stops the enumeration";

  Held<DirectDraw> made;
  EXPECT_EQ(directDrawCreate(&second.guid, made.out()), DD_OK);
  // Differs from a real card in data1 alone, so a match on part of the GUID would be caught.
  Guid unknown = second.guid;
  unknown.data1 = 0x1;
  Held<DirectDraw> none;
  EXPECT_EQ(directDrawCreate(&unknown, none.out()), DDERR_INVALIDDIRECTDRAWGUID);
  EXPECT_EQ(directDrawCreate(&broken.guid, none.out()), DDERR_NODIRECTDRAWHW);
  // Neither refusal wrote a face, which is also what makes it right to use the same Held for both
  // calls.
  EXPECT_EQ(none.get(), nullptr);
}

// Uses raw pointers instead of Held, because the test itself brings each count to zero and checks
// what release() returns; a Held would release once more.
TEST_F(VideoTest, EachFaceCountsItsOwnReferencesAndTheObjectLivesWhileOneRemains) {
  DirectDraw* first = nullptr;
  ASSERT_EQ(directDrawCreate(nullptr, &first), DD_OK);
  DirectDraw* second = nullptr;
  ASSERT_EQ(first->queryDirectDraw2(&second), DD_OK);
  EXPECT_EQ(second->faceVersion(), 2);
  EXPECT_EQ(first->addRef(), 2u);
  EXPECT_EQ(first->release(), 1u);
  // The count of the first face is 0 now, so first may not be used again, while the object lives
  // on through second.
  EXPECT_EQ(first->release(), 0u);
  EXPECT_EQ(liveDirectDraws(), 1) << "the second face keeps the object";
  EXPECT_EQ(second->release(), 0u);
  EXPECT_EQ(liveDirectDraws(), 0);
}

// Tries one description at each level in turn: none set, normal, then exclusive full screen, the
// only one that allows the chain. Exclusive without full screen and a null window are refused on
// the way and leave s empty for the create that succeeds.
TEST_F(VideoTest, ThePrimaryChainNeedsItsCooperativeLevel) {
  createDirectDraw();
  SurfaceDesc d = flippingPrimary();
  Held<Surface> s;
  EXPECT_EQ(ddraw->createSurface(&d, s.out()), DDERR_NOCOOPERATIVELEVELSET);
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  EXPECT_EQ(ddraw->createSurface(&d, s.out()), DDERR_NOEXCLUSIVEMODE);
  EXPECT_EQ(ddraw->setCooperativeLevel(window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
  EXPECT_EQ(ddraw->setCooperativeLevel(0, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_NOHWND);
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);

  // Exclusive mode belongs to one DirectDraw object at a time, even when the second asks with the
  // same window.
  Held<DirectDraw> other;
  ASSERT_EQ(directDrawCreate(nullptr, other.out()), DD_OK);
  EXPECT_EQ(other->setCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
            DDERR_EXCLUSIVEMODEALREADYSET);

  ASSERT_EQ(ddraw->createSurface(&d, s.out()), DD_OK);
  Held<Surface> again;
  EXPECT_EQ(ddraw->createSurface(&d, again.out()), DDERR_PRIMARYSURFACEALREADYEXISTS);
  SurfaceDesc desc;
  desc.dwSize = kSurfaceDescSize;
  ASSERT_EQ(s->getSurfaceDesc(&desc), DD_OK);
  EXPECT_EQ(desc.dwWidth, 640u);
  EXPECT_EQ(desc.dwHeight, 480u);
  // 640 pixels of two bytes, with no padding. The red mask 0xF800 below is the top five bits of a
  // 5-6-5 pixel.
  EXPECT_EQ(desc.lPitch, 1280);
  EXPECT_EQ(desc.ddpfPixelFormat.dwRBitMask, 0xF800u);
  EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
  EXPECT_TRUE(desc.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
}

TEST_F(VideoTest, TheFlipExchangesFrontAndBackBuffers) {
  createChain();
  fill(primary, nullptr, 0x1111);
  fill(back, nullptr, 0xAAAA);
  // Compared with the count before the flip, so the test does not depend on the counter starting
  // at zero.
  const uint64_t flipsBefore = flipCount();
  ASSERT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(flipCount(), flipsBefore + 1);
  // The pointers keep their roles and the contents change places: primary is still the front
  // surface but now shows what was drawn into back. Opposite corners are read.
  EXPECT_EQ(pixel(primary, 639, 479), 0xAAAA);
  EXPECT_EQ(pixel(back, 0, 0), 0x1111);

  // A flip starts from the front surface; the back buffer cannot begin one.
  EXPECT_EQ(back->flip(nullptr, 0), DDERR_NOTFLIPPABLE);
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  ASSERT_EQ(back->lock(nullptr, &d, 0), DD_OK);
  EXPECT_EQ(primary->flip(nullptr, 0), DDERR_SURFACEBUSY) << "no flip while a chain surface is locked";
  back->unlock();
}

TEST_F(VideoTest, AZBufferAttachesOnceToASurfaceOfItsSize) {
  createChain();
  SurfaceDesc z = sized(DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY, 640, 480);
  z.dwFlags |= DDSD_ZBUFFERBITDEPTH;
  z.dwZBufferBitDepth = 16;
  Surface* zBuffer = make(z);
  Surface* plain = make(sized(DDSCAPS_OFFSCREENPLAIN, 640, 480));
  // A real Z buffer of half the width, refused for its size; plain has the right size and is
  // refused for not being a Z buffer.
  SurfaceDesc smallZ = z;
  smallZ.dwWidth = 320;
  Surface* small = make(smallZ);
  EXPECT_EQ(back->addAttachedSurface(plain), DDERR_CANNOTATTACHSURFACE);
  EXPECT_EQ(back->addAttachedSurface(small), DDERR_CANNOTATTACHSURFACE);
  ASSERT_EQ(back->addAttachedSurface(zBuffer), DD_OK);
  EXPECT_EQ(back->addAttachedSurface(zBuffer), DDERR_SURFACEALREADYATTACHED);
  Held<Surface> found;
  ASSERT_EQ(back->getAttachedSurface(SurfaceCaps{DDSCAPS_ZBUFFER}, found.out()), DD_OK);
  // Compares the objects behind the faces, since two faces may differ as pointers and still stand
  // for one surface.
  EXPECT_EQ(found->object(), zBuffer->object());
  z.dwZBufferBitDepth = 24;
  Held<Surface> deep;
  EXPECT_EQ(ddraw->createSurface(&z, deep.out()), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(VideoTest, LocksGiveThePitchAndTheRectanglesAddress) {
  DeviceProfile p = productionProfile();
  p.cards[0].pitchPadding = 64;
  setProfile(p);
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  Surface* s = make(sized(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 100, 50));
  SurfaceDesc whole;
  whole.dwSize = kSurfaceDescSize;
  ASSERT_EQ(s->lock(nullptr, &whole, DDLOCK_WAIT), DD_OK);
  // 100 pixels of two bytes are 200, plus the 64 bytes of padding from the profile: 264 bytes from
  // row to row.
  EXPECT_EQ(whole.lPitch, 200 + 64);
  SurfaceDesc again = whole;
  EXPECT_EQ(s->lock(nullptr, &again, DDLOCK_WAIT), DDERR_SURFACEBUSY);
  ASSERT_EQ(s->unlock(), DD_OK);
  EXPECT_EQ(s->unlock(), DDERR_NOTLOCKED);

  const Rect r{10, 5, 20, 15};
  SurfaceDesc part;
  part.dwSize = kSurfaceDescSize;
  ASSERT_EQ(s->lock(&r, &part, DDLOCK_WAIT), DD_OK);
  // Row 5, column 10 lies 5 * 264 + 10 * 2 = 1340 bytes in. The base address comes from the
  // earlier lock, so this also requires the memory to stay put between locks.
  EXPECT_EQ(static_cast<uint8_t*>(part.lpSurface) - static_cast<uint8_t*>(whole.lpSurface),
            5 * (200 + 64) + 10 * 2);
  s->unlock();
  // Right and bottom are exclusive. A right edge of 101 is one column past the width of 100, while
  // the bottom of 50 just fits.
  const Rect outside{90, 40, 101, 50};
  EXPECT_EQ(s->lock(&outside, &part, DDLOCK_WAIT), DDERR_INVALIDRECT);
  SurfaceDesc wrongSize;
  // dwSize tells which structure the caller passes, and a lock refuses any size it does not know.
  wrongSize.dwSize = 100;
  EXPECT_EQ(s->lock(nullptr, &wrongSize, DDLOCK_WAIT), DDERR_INVALIDPARAMS);
}

// One copy from a 4 by 4 source to an 8 by 8 target. The result is the expected code and also
// decides how many pixels should have changed.
struct BlitCase {
  const char* name;
  Rect dest;
  Rect source;
  uint32_t result;
};

class BlitRects : public VideoTest, public ::testing::WithParamInterface<BlitCase> {};

TEST_P(BlitRects, RefusesRectanglesOutsideEitherSurfaceAndLeavesTheTargetAlone) {
  const BlitCase c = GetParam();
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  Surface* dest = make(sized(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 8));
  Surface* source = make(sized(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 4, 4));
  fill(dest, nullptr, 0x0000);
  fill(source, nullptr, 0x7777);
  EXPECT_EQ(dest->blt(&c.dest, source, &c.source, DDBLT_WAIT, nullptr), c.result);
  // Counts target pixels in the source colour: 16 for "Inside", 2 for "PartInside", none for a
  // refusal. Clipping would show up here, as "DestPastTheRight" cut to the surface would still
  // paint 2 by 2 pixels.
  int changed = 0;
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) changed += pixel(dest, x, y) == 0x7777;
  EXPECT_EQ(changed, c.result == DD_OK ? (c.dest.right - c.dest.left) * (c.dest.bottom - c.dest.top) : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, BlitRects,
    ::testing::Values(BlitCase{"Inside", {2, 2, 6, 6}, {0, 0, 4, 4}, DD_OK},
                      BlitCase{"PartInside", {3, 1, 5, 2}, {2, 3, 4, 4}, DD_OK},
                      BlitCase{"DestPastTheRight", {6, 6, 10, 10}, {0, 0, 4, 4}, DDERR_INVALIDRECT},
                      BlitCase{"DestLeftOfZero", {-1, 0, 3, 4}, {0, 0, 4, 4}, DDERR_INVALIDRECT},
                      BlitCase{"SourcePastItsEdge", {0, 0, 4, 4}, {1, 1, 5, 5}, DDERR_INVALIDRECT},
                      BlitCase{"EmptyDest", {2, 2, 2, 6}, {0, 0, 0, 4}, DDERR_INVALIDRECT},
                      BlitCase{"NoStretching", {0, 0, 3, 3}, {0, 0, 4, 4}, DDERR_NOSTRETCHHW}),
    [](const ::testing::TestParamInfo<BlitCase>& i) { return std::string(i.param.name); });

TEST_F(VideoTest, ColourFillCoversExactlyItsRectangle) {
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  Surface* s = make(sized(DDSCAPS_OFFSCREENPLAIN, 8, 8));
  fill(s, nullptr, 0);
  // Covers columns 1 to 3 of row 2. Column 4 and row 3 are the exclusive edges, so the checks read
  // a pixel on each side of them.
  const Rect r{1, 2, 4, 3};
  fill(s, &r, 0xF800);
  EXPECT_EQ(pixel(s, 1, 2), 0xF800);
  EXPECT_EQ(pixel(s, 3, 2), 0xF800);
  EXPECT_EQ(pixel(s, 4, 2), 0);
  EXPECT_EQ(pixel(s, 1, 3), 0);
  const Rect outside{4, 4, 9, 5};
  BltFx fx;
  fx.dwSize = kBltFxSize;
  EXPECT_EQ(s->blt(&outside, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
}

TEST_F(VideoTest, SourceColourKeyLeavesKeyedPixelsOut) {
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  Surface* dest = make(sized(DDSCAPS_OFFSCREENPLAIN, 4, 1));
  Surface* sprite = make(sized(DDSCAPS_OFFSCREENPLAIN, 4, 1));
  fill(dest, nullptr, 0xFFFF);
  fill(sprite, nullptr, 0);
  // Only the second of the four sprite pixels is green; the other three hold 0, the colour that
  // becomes the key.
  const Rect one{1, 0, 2, 1};
  fill(sprite, &one, 0x07E0);
  // Asking for the source key before one is set is an error, not an unkeyed copy.
  EXPECT_EQ(dest->bltFast(0, 0, sprite, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
  // A key is a range from low to high; equal ends match the single value 0.
  const ColorKey black{0, 0};
  ASSERT_EQ(sprite->setColorKey(DDCKEY_SRCBLT, &black), DD_OK);
  ASSERT_EQ(dest->bltFast(0, 0, sprite, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
  EXPECT_EQ(pixel(dest, 0, 0), 0xFFFF);
  EXPECT_EQ(pixel(dest, 1, 0), 0x07E0);
  EXPECT_EQ(pixel(dest, 2, 0), 0xFFFF);
  // The whole sprite is 4 wide, so starting at column 1 it would end at 5 on a target of 4.
  // bltFast refuses this and does not clip.
  EXPECT_EQ(dest->bltFast(1, 0, sprite, nullptr, DDBLTFAST_NOCOLORKEY), DDERR_INVALIDRECT);
}

TEST_F(VideoTest, ABlitOntoItselfMovesRowsWithoutSmearing) {
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  Surface* s = make(sized(DDSCAPS_OFFSCREENPLAIN, 4, 6));
  for (int32_t y = 0; y < 6; ++y) {
    const Rect row{0, y, 4, y + 1};
    fill(s, &row, 0x100 + uint32_t(y));
  }
  // Rows 2 and 3 are both read and written. A plain copy from the top down would overwrite them
  // first and leave 0x100 and 0x101 in rows 4 and 5, where 0x102 and 0x103 are expected.
  const Rect from{0, 0, 4, 4}, to{0, 2, 4, 6};
  ASSERT_EQ(s->blt(&to, s, &from, DDBLT_WAIT, nullptr), DD_OK);
  for (uint32_t y = 2; y < 6; ++y) EXPECT_EQ(pixel(s, 3, y), 0x100 + (y - 2)) << "row " << y;
}

struct FormatCase {
  const char* name;
  PixelFormat format;
  uint32_t result;
};

class SurfaceFormats : public VideoTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SurfaceFormats, OnlyFormatsASurfaceCanHaveAreMade) {
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  SurfaceDesc d = sized(DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY, 16, 16);
  // Marks the pixel format as given; sized() does not flag it.
  d.dwFlags |= DDSD_PIXELFORMAT;
  d.ddpfPixelFormat = GetParam().format;
  Held<Surface> s;
  EXPECT_EQ(ddraw->createSurface(&d, s.out()), GetParam().result);
}


// Each refused case breaks one rule. In "OverlappingMasks" 0xF800 and 0x0FE0 share the bit 0x0800;
// "MaskPastTheBits" uses bit 16 of a pixel whose bits end at 15; "TwelveBits" has sound masks but
// an unsupported depth; "PalettisedSixteen" pairs 8-bit indices with 16 bits per pixel.
INSTANTIATE_TEST_SUITE_P(
    Formats, SurfaceFormats,
    ::testing::Values(
        FormatCase{"Palettised8", palettised8Format(), DD_OK}, FormatCase{"Rgb565", rgb565Format(), DD_OK},
        FormatCase{"Argb1555", argb1555Format(), DD_OK},
        FormatCase{"Rgb888", rgbFormat(DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF), DD_OK},
        FormatCase{"OverlappingMasks", rgbFormat(DDPF_RGB, 16, 0xF800, 0x0FE0, 0x001F), DDERR_INVALIDPIXELFORMAT},
        FormatCase{"MaskPastTheBits", rgbFormat(DDPF_RGB, 16, 0x1F800, 0x07E0, 0x001F), DDERR_INVALIDPIXELFORMAT},
        FormatCase{"TwelveBits", rgbFormat(DDPF_RGB, 12, 0xF00, 0xF0, 0xF), DDERR_INVALIDPIXELFORMAT},
        FormatCase{"AlphaWithoutMask", rgbFormat(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x3E0, 0x1F),
                   DDERR_INVALIDPIXELFORMAT},
        FormatCase{"PalettisedSixteen", rgbFormat(DDPF_PALETTEINDEXED8, 16, 0, 0, 0), DDERR_INVALIDPIXELFORMAT}),
    [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

TEST_F(VideoTest, VideoMemoryRunsOutAndUnplacedSurfacesFallBackToSystemMemory) {
  DeviceProfile p = productionProfile();
  p.cards[0].videoMemory = 2 * 640 * 480 * 2 + 1024;  // the chain and a little more
  setProfile(p);
  createChain();
  Caps caps;
  caps.dwSize = kCapsSize;
  ASSERT_EQ(ddraw->getCaps(&caps, nullptr), DD_OK);
  EXPECT_EQ(caps.dwVidMemFree, 1024u);
  // Needs 64 * 64 * 2 = 8192 bytes where 1024 are free. Naming video memory outright rules out the
  // fallback, so the create fails.
  SurfaceDesc big = sized(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY, 64, 64);
  Held<Surface> refused;
  EXPECT_EQ(ddraw->createSurface(&big, refused.out()), DDERR_OUTOFVIDEOMEMORY);
  // The same size without a named memory is placed in system memory and takes nothing from the
  // 1024 bytes, so the 512-byte surface made next still fits.
  Surface* placed = make(sized(DDSCAPS_OFFSCREENPLAIN, 64, 64));
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  ASSERT_EQ(placed->getSurfaceDesc(&d), DD_OK);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
  Surface* tiny = make(sized(DDSCAPS_OFFSCREENPLAIN, 16, 16));
  ASSERT_EQ(tiny->getSurfaceDesc(&d), DD_OK);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  ASSERT_EQ(ddraw->getCaps(&caps, nullptr), DD_OK);
  EXPECT_EQ(caps.dwVidMemFree, 1024u - 16 * 16 * 2);
}

TEST_F(VideoTest, LostSurfacesRefuseWorkUntilRestored) {
  createChain();
  Surface* system = make(sized(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 8, 8));
  fill(back, nullptr, 0x1234);
  EXPECT_EQ(primary->isLost(), DD_OK);
  loseSurfaces();
  EXPECT_EQ(primary->isLost(), DDERR_SURFACELOST);
  EXPECT_EQ(back->isLost(), DDERR_SURFACELOST);
  EXPECT_EQ(system->isLost(), DD_OK) << "system memory is never lost";
  SurfaceDesc d;
  d.dwSize = kSurfaceDescSize;
  EXPECT_EQ(back->lock(nullptr, &d, DDLOCK_WAIT), DDERR_SURFACELOST);
  EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
  // The target is intact, but a lost source is enough to refuse the blit.
  EXPECT_EQ(system->blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);

  // Spoils a single restore: the first attempt fails and leaves the surface lost, the next one
  // succeeds.
  failNextRestore();
  EXPECT_EQ(primary->restore(), DDERR_WRONGMODE);
  EXPECT_EQ(primary->isLost(), DDERR_SURFACELOST);
  ASSERT_EQ(primary->restore(), DD_OK);
  EXPECT_EQ(primary->isLost(), DD_OK);
  EXPECT_EQ(back->isLost(), DD_OK) << "the primary brings back its chain";
  EXPECT_EQ(pixel(back, 0, 0), 0) << "what the surface held is gone";
  EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
}

TEST_F(VideoTest, PalettesKeepTheirEntriesAndBelongToPalettisedSurfaces) {
  createDirectDraw();
  ASSERT_EQ(ddraw->setCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  PaletteEntry entries[256] = {};
  entries[7] = PaletteEntry{10, 20, 30, 0};
  Held<Palette> palette;
  EXPECT_EQ(ddraw->createPalette(0, entries, palette.out()), DDERR_INVALIDPARAMS);
  ASSERT_EQ(ddraw->createPalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, palette.out()), DD_OK);
  PaletteEntry read[10];
  // Entries 250 to 259 would run past the last index, 255; the whole request is refused.
  EXPECT_EQ(palette->getEntries(0, 250, 10, read), DDERR_INVALIDPARAMS);
  ASSERT_EQ(palette->getEntries(0, 7, 1, read), DD_OK);
  // Results are written from the start of the array, so entry 7 lands in read[0].
  EXPECT_EQ(read[0].peGreen, 20);

  SurfaceDesc d = sized(DDSCAPS_TEXTURE, 8, 8);
  d.dwFlags |= DDSD_PIXELFORMAT;
  d.ddpfPixelFormat = palettised8Format();
  Surface* indexed = make(d);
  // No pixel format is given, so the surface follows the 16-bit display and has no use for a
  // palette.
  Surface* direct = make(sized(DDSCAPS_OFFSCREENPLAIN, 8, 8));
  EXPECT_EQ(direct->setPalette(palette.get()), DDERR_NOTPALETTIZED);
  Held<Palette> none;
  EXPECT_EQ(indexed->getPalette(none.out()), DDERR_NOPALETTEATTACHED);
  ASSERT_EQ(indexed->setPalette(palette.get()), DD_OK);
  Held<Palette> attached;
  ASSERT_EQ(indexed->getPalette(attached.out()), DD_OK);
  EXPECT_EQ(attached->object(), palette->object());
}

TEST_F(VideoTest, DisplayModesComeFromTheCard) {
  DeviceProfile p = productionProfile();
  // Added to the card's own 640 by 480 mode. A mode must match in depth as well as size: 800 by
  // 600 is refused at 32 bits and accepted at 16.
  p.cards[0].modes.push_back(ModeProfile{800, 600, rgb565Format(), 75});
  p.cards[0].monitorFrequency = 75;
  setProfile(p);
  createDirectDraw();
  std::vector<uint32_t> widths;
  ddraw->enumDisplayModes(0, nullptr, [&](const SurfaceDesc& m) {
    widths.push_back(m.dwWidth);
    return true;
  });
  EXPECT_EQ(widths, (std::vector<uint32_t>{640, 800}));
  EXPECT_EQ(ddraw->setDisplayMode(1024, 768, 16, 0, 0), DDERR_INVALIDMODE);
  EXPECT_EQ(ddraw->setDisplayMode(800, 600, 32, 0, 0), DDERR_INVALIDMODE);
  EXPECT_EQ(ddraw->setDisplayMode(800, 600, 16, 0, 0), DD_OK);
  uint32_t hertz = 0;
  EXPECT_EQ(ddraw->getMonitorFrequency(&hertz), DD_OK);
  EXPECT_EQ(hertz, 75u);
  // Affects objects created from now on, so a second DirectDraw is made to see the production
  // card, which reports no monitor frequency.
  resetProfile();
  Held<DirectDraw> production;
  ASSERT_EQ(directDrawCreate(nullptr, production.out()), DD_OK);
  EXPECT_EQ(production->getMonitorFrequency(&hertz), DDERR_UNSUPPORTED);
}

TEST_F(VideoTest, FlipsArePresentedInAnSdlWindow) {
  // Ends the headless platform that SetUp started. The driver variable is set before init because
  // SDL reads it when its video starts, and it is removed once the window exists so later tests do
  // not inherit it.
  plat::shutdown();
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  plat::Options o;
  ASSERT_TRUE(plat::init(o));
  ASSERT_TRUE(plat::window::registerClass({"VideoTest", quietProc}));
  window = plat::window::createWindow("VideoTest", "Video", 0, 0, 640, 480);
  ::unsetenv("SDL_VIDEODRIVER");
  if (window == 0) GTEST_SKIP() << "no SDL display to present into";
  createChain();
  fill(back, nullptr, 0xF800);
  // Each flip exchanges the two buffers, so an odd number leaves the red one in front; after two,
  // primary would hold its first contents again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(primary->flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_EQ(pixel(primary, 0, 0), 0xF800);
}

}  // namespace
