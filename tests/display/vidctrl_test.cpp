// The video device layer: enumeration and scoring across device profiles, the display built on
// the production profile, colour tables from the pixel masks, the Z-buffer's memory and the
// execute-buffer sizes by driver, the fatal stops, release and restore after a loss.
#include "display/vidctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/shell.h"
#include "display_fixture.h"
#include "platform/video.h"
#include "platform/video_profile.h"

namespace {

namespace dd = plat::video;
namespace d3d = plat::device3d;

// Copies the production card's third driver, the HAL, with its capabilities and texture formats,
// and changes the name, description and GUID. Drivers made here are therefore equal in ability,
// and a difference in how two of them are treated has to come from their identity, their position
// or a later edit. It depends on the HAL staying at index 2 of the production profile.
dd::DriverProfile namedDriver(const char* name, const dd::Guid& guid) {
  dd::DriverProfile d = dd::productionProfile().cards[0].drivers[2];
  d.name = name;
  d.description = std::string(name) + " driver";
  d.guid = guid;
  return d;
}

// A driver that matches none of the wanted capabilities and offers no texture formats.
dd::DriverProfile bareDriver(const char* name, uint32_t guidTag) {
  // The descriptor starts from its defaults, so the size is the one hardware field filled in. The
  // tag goes into the GUID to keep two bare drivers distinguishable.
  dd::DriverProfile d;
  d.name = name;
  d.description = name;
  d.guid.data1 = guidTag;
  d.hardware.dwSize = d3d::kDeviceDescSize;
  return d;
}

// Swaps the driver list of the production card but keeps its modes and card capabilities, so a
// test can vary the drivers without disturbing the rest of the scoring.
dd::DeviceProfile withDrivers(std::vector<dd::DriverProfile> drivers) {
  dd::DeviceProfile p = dd::productionProfile();
  p.cards[0].drivers = std::move(drivers);
  return p;
}

// Adds nothing to the shared fixture; it gives the plain tests a suite name and the parameterised
// suites below a common base.
class VidCtrlTest : public DisplayTest {};

TEST_F(VidCtrlTest, TheProductionProfileGivesTheHalDriverAndAFlippingDisplay) {
  buildDisplay();
  ASSERT_EQ(VidCtrl.cardCount, 1u);
  EXPECT_STREQ(VidCtrl.cards[0].description, "Primary Display Driver");
  EXPECT_TRUE(VidCtrl.cards[0].guid.isNull()) << "the primary card is enumerated without a GUID";
  ASSERT_EQ(VidCtrl.cards[0].driverCount, 3u);
  EXPECT_STREQ(VidCtrl.cards[0].drivers[0].name, "Ramp Emulation");
  EXPECT_STREQ(VidCtrl.cards[0].drivers[2].name, "Direct3D HAL");
  EXPECT_EQ(VidCtrl.chosenCard, 0u);
  EXPECT_EQ(VidCtrl.chosenDriver, 2u);
  EXPECT_EQ(vidChosenDriver, 2u);
  EXPECT_EQ(VidCtrl.cards[0].drivers[2].hardware, 1);
  EXPECT_EQ(VidCtrl.cards[0].drivers[1].hardware, 0);
  EXPECT_TRUE(log.contains("Found card 1"));
  EXPECT_TRUE(log.contains("Primary Display Used."));

  EXPECT_EQ(VidCtrl.mode.width, 640u);
  EXPECT_EQ(VidCtrl.mode.height, 480u);
  EXPECT_EQ(VidCtrl.mode.bitDepth, 16u);
  // Pitch is in bytes: 640 pixels of 2 bytes each make 1280, with no padding at the end of a row.
  EXPECT_EQ(VidCtrl.mode.pitch, 1280u);
  EXPECT_EQ(VidCtrl.refreshRate, 60u) << "a card that does not report its refresh counts as 60 Hz";
  ASSERT_NE(VidCtrl.backBuffer, nullptr);
  // The attached surface is compared through object(), which identifies the surface behind an
  // interface. The query hands out a counted reference, so it must be released here or the surface
  // would outlive the display.
  dd::Surface* attached = nullptr;
  ASSERT_EQ(VidCtrl.backBuffer->getAttachedSurface(dd::SurfaceCaps{dd::DDSCAPS_ZBUFFER}, &attached), DD_OK);
  EXPECT_EQ(attached->object(), VidCtrl.zBuffer->object());
  attached->release();
  EXPECT_EQ(VidCtrl.primary->flip(nullptr, dd::DDFLIP_WAIT), DD_OK);
  EXPECT_NE(VidCtrl.lpD3DDev, nullptr);
  EXPECT_NE(VidCtrl.lpD3DDev2, nullptr);

  // The two arrays are matched by position, nine entries each. A flag added or moved in one needs
  // the same change in the other, because the comparison takes its length from this one.
  const uint32_t flags[] = {VidCtrl.mipMapping,       VidCtrl.alphaBlending, VidCtrl.stippledBlending,
                            VidCtrl.textureFiltering, VidCtrl.fog,           VidCtrl.specular,
                            VidCtrl.sourceColorKey,   VidCtrl.zBuffered,     VidCtrl.zBufferlessHsr};
  const uint32_t expected[] = {0, 1, 0, 1, 1, 1, 1, 1, 0};
  EXPECT_TRUE(std::equal(std::begin(flags), std::end(flags), std::begin(expected)));
  EXPECT_EQ(VidCtrl.textureFormatFlags, 0x06u) << "8-bit palettised and 16-bit RGB";
  EXPECT_TRUE(VidCtrl.textureFormats[kTexSlot8Bit].ddpfPixelFormat.dwFlags & dd::DDPF_PALETTEINDEXED8);
  EXPECT_EQ(VidCtrl.textureFormats[kTexSlot16Bit].ddpfPixelFormat.dwRBitMask, 0xF800u)
      << "the first 16-bit format is 5-6-5";
  ASSERT_EQ(VidCtrl.alphaFormatCount, 1u);
  // 0x8000 is the top bit of a 16-bit pixel, so this alpha format has a single bit of
  // transparency.
  EXPECT_EQ(VidCtrl.alphaFormats[0].ddpfPixelFormat.dwRGBAlphaBitMask, 0x8000u);
  EXPECT_EQ(VidCtrl.initialised, 1u);
}

// The profile is held as a function, not as a value, so it is built when the test body calls it.
// The lambdas in the table capture nothing, which is what lets them convert to this pointer type.
struct ScoreCase {
  const char* name;
  dd::DeviceProfile (*profile)();
  uint32_t card, driver;
};

class Scoring : public VidCtrlTest, public ::testing::WithParamInterface<ScoreCase> {};

// The choice is reported in several places: the return value and the first output give the card,
// while the second output and the global vidChosenDriver give the driver. They have to agree,
// since later code may read any of them.
TEST_P(Scoring, ChoosesTheBestCardAndDriver) {
  dd::setProfile(GetParam().profile());
  Vid_EnumCards();
  // 99 is no valid index, so an output that was left unwritten shows up as a failure. This matters
  // most for the case in which nothing scores, where the expected answer is 0 and 0.
  uint32_t card = 99, driver = 99;
  const uint32_t result =
      Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &card, &driver, kCardCaps, kPaletteCaps,
                       kLightingCaps, kTextureCaps, kFilterCaps, kShadingCaps);
  EXPECT_EQ(result, GetParam().card);
  EXPECT_EQ(card, GetParam().card);
  EXPECT_EQ(driver, GetParam().driver);
  EXPECT_EQ(vidChosenDriver, GetParam().driver);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, Scoring,
    ::testing::Values(
        ScoreCase{"EveryDriverScoresZero",
                  [] {
                    // With the card's own capability words cleared as well, neither the card nor
                    // its drivers have anything to score, and the choice must still fall on the
                    // first of each.
                    dd::DeviceProfile p = withDrivers({bareDriver("Plain", 1), bareDriver("Other", 2)});
                    p.cards[0].hardware.dwCaps = p.cards[0].hardware.dwPalCaps = 0;
                    return p;
                  },
                  0, 0},
        ScoreCase{"EqualDriversKeepTheFirst",
                  [] {
                    // The weak driver in front makes the tie fall between indexes 1 and 2. An
                    // answer of 1 then shows that a later driver must score strictly more to win,
                    // and cannot be mistaken for a default of 0.
                    return withDrivers(
                        {bareDriver("Plain", 1), namedDriver("Same", {3}), namedDriver("Same", {4})});
                  },
                  0, 1},
        ScoreCase{"EqualCardsKeepTheFirst",
                  [] {
                    dd::DeviceProfile p = dd::productionProfile();
                    // The second card is a full copy, differing in its GUID and in not being
                    // primary. Both have their best driver at index 2, so the tie is decided
                    // between the cards.
                    dd::CardProfile second = p.cards[0];
                    second.primary = false;
                    second.guid.data1 = 77;
                    p.cards.push_back(second);
                    return p;
                  },
                  0, 2},
        ScoreCase{"AHalWithoutTexturesLosesItsBonus",
                  [] {
                    // The HAL stands first and would win a tie, so an answer of 1 means that
                    // losing its texture formats put it strictly below an RGB driver with the same
                    // capabilities.
                    dd::DriverProfile hal = namedDriver("Direct3D HAL", d3d::IID_IDirect3DHALDevice);
                    hal.textureFormats.clear();
                    return withDrivers({hal, namedDriver("RGB Emulation", d3d::IID_IDirect3DRGBDevice)});
                  },
                  0, 1},
        ScoreCase{"MmxBeforeRgb",
                  [] {
                    // RGB comes first on purpose: equal scores would keep index 0, so the MMX
                    // driver at index 1 can win just by scoring higher.
                    return withDrivers({namedDriver("RGB Emulation", d3d::IID_IDirect3DRGBDevice),
                                        namedDriver("MMX HAL", d3d::IID_IDirect3DMMXDevice)});
                  },
                  0, 1},
        ScoreCase{"ASecondCardWithTheHal",
                  [] {
                    // The primary card is left with one RGB driver while the second keeps the
                    // production list. The expected 1 and 2 show that a better driver outweighs
                    // being the first card.
                    dd::DeviceProfile p =
                        withDrivers({namedDriver("RGB Emulation", d3d::IID_IDirect3DRGBDevice)});
                    dd::CardProfile second = dd::productionProfile().cards[0];
                    second.primary = false;
                    second.guid.data1 = 5;
                    p.cards.push_back(second);
                    return p;
                  },
                  1, 2}),
    [](const ::testing::TestParamInfo<ScoreCase>& i) { return std::string(i.param.name); });

// The hardware flag follows the kind of driver, not its score: a HAL that loses the contest for
// lack of textures must still be marked as hardware.
TEST_F(VidCtrlTest, AHalWithoutTexturesIsStillFlaggedAsHardware) {
  dd::DriverProfile hal = namedDriver("Direct3D HAL", d3d::IID_IDirect3DHALDevice);
  hal.textureFormats.clear();
  dd::setProfile(withDrivers({hal}));
  Vid_EnumCards();
  uint32_t card = 0, driver = 0;
  Vid_ScoreDrivers(VidCtrl.cards, VidCtrl.cardCount, &card, &driver, kCardCaps, kPaletteCaps, kLightingCaps,
                   kTextureCaps, kFilterCaps, kShadingCaps);
  EXPECT_EQ(VidCtrl.cards[0].drivers[0].hardware, 1);
  // The log line is matched literally, including the six decimals of the score. The braces hold
  // the driver's description, which namedDriver builds as the name followed by " driver".
  EXPECT_TRUE(log.contains("Driver 0 Scores 600.000000 Name {Direct3D HAL driver} Texture Modes 0"));
}

// Each list and text in the profile is made longer than its table. Enumeration has to drop the
// excess from the end and keep the leading entries in order, with texts still terminated so that
// strlen gives the cut length.
TEST_F(VidCtrlTest, LongListsAndTextsAreCutToTheTables) {
  dd::DeviceProfile p = dd::productionProfile();
  dd::CardProfile& card = p.cards[0];
  card.description = std::string(50, 'd');
  card.name = std::string(40, 'n');
  card.modes.clear();
  // Widths count up from 320, so the last mode kept, at index 31, is recognised by its width of
  // 351.
  for (uint32_t i = 0; i < 40; ++i)
    card.modes.push_back(dd::ModeProfile{320 + i, 240, dd::rgb565Format(), 0});
  dd::DriverProfile many = card.drivers[2];
  many.name = std::string(60, 'x');
  many.textureFormats.assign(20, dd::rgb565Format());
  card.drivers.assign(10, many);
  // Distinct GUIDs tell the ten copies apart. With eight kept, the last is index 7 and carries
  // 107.
  for (uint32_t i = 0; i < 10; ++i) card.drivers[i].guid.data1 = 100 + i;
  // With the production card in front, these make five cards. Four fit, so index 3 holds "Extra 3"
  // and the fourth extra is dropped.
  for (uint32_t i = 1; i <= 4; ++i) {
    dd::CardProfile extra = dd::productionProfile().cards[0];
    extra.primary = false;
    extra.guid.data1 = i;
    extra.description = "Extra " + std::to_string(i);
    p.cards.push_back(extra);
  }
  dd::setProfile(p);
  Vid_EnumCards();
  EXPECT_EQ(VidCtrl.cardCount, 4u);
  EXPECT_STREQ(VidCtrl.cards[3].description, "Extra 3");
  EXPECT_FALSE(log.contains("Found card 5"));
  const DisplayCard& first = VidCtrl.cards[0];
  EXPECT_EQ(std::strlen(first.description), 35u);
  EXPECT_EQ(std::strlen(first.name), 35u);
  EXPECT_EQ(first.modeCount, 32u);
  EXPECT_EQ(first.modes[31].dwWidth, 351u);
  EXPECT_EQ(first.driverCount, 8u);
  EXPECT_EQ(first.drivers[7].guid.data1, 107u);
  EXPECT_EQ(std::strlen(first.drivers[0].name), 45u);
  EXPECT_EQ(first.drivers[0].textureFormatCount, 16u);
}

TEST_F(VidCtrlTest, ACardThatCannotBeOpenedKeepsItsNamesAndItsGuidNeedsThreeD) {
  dd::DeviceProfile p = dd::productionProfile();
  dd::CardProfile broken = p.cards[0];
  broken.primary = false;
  broken.guid.data1 = 1;
  broken.description = "Broken";
  // Opening this card fails, so its modes and drivers cannot be listed. It must still take a slot
  // with its names, because the cards after it are addressed by index.
  broken.createFails = true;
  dd::CardProfile flat = p.cards[0];
  flat.primary = false;
  flat.guid.data1 = 2;
  flat.hardware.dwCaps &= ~dd::DDCAPS_3D;
  // Copied from the flat card with the 3D bit put back, so the two differ in that bit and in the
  // GUID alone. That ties the missing GUID on card 1 to the capability.
  dd::CardProfile threeD = flat;
  threeD.guid.data1 = 3;
  threeD.hardware.dwCaps |= dd::DDCAPS_3D;
  p.cards = {broken, flat, threeD};
  dd::setProfile(p);
  Vid_EnumCards();
  ASSERT_EQ(VidCtrl.cardCount, 3u);
  EXPECT_STREQ(VidCtrl.cards[0].description, "Broken");
  EXPECT_EQ(VidCtrl.cards[0].modeCount, 0u);
  EXPECT_EQ(VidCtrl.cards[0].driverCount, 0u);
  EXPECT_TRUE(VidCtrl.cards[1].guid.isNull()) << "no 3D hardware: the GUID is not recorded";
  EXPECT_EQ(VidCtrl.cards[2].guid.data1, 3u);
  EXPECT_EQ(VidCtrl.cards[2].drivers[2].textureFormatCount, 3u);
  EXPECT_TRUE(log.contains("Found card 3"));
  // Card 2 has a recorded GUID, so starting the display on it must go through the path that
  // creates the DirectDraw object by GUID.
  Vid_Init(VidCtrl.cards, 2, 2, 640, 480, 16);
  EXPECT_TRUE(log.contains("GUID Created."));
}

struct MaskCase {
  const char* name;
  dd::PixelFormat format;
  // The depth expected in the mode is the sum of the mask bits: 5 + 6 + 5 = 16 for one format and
  // 5 + 5 + 5 = 15 for the other, although both store a pixel in 16 bits.
  uint32_t bitDepth;
  // Level 127 falls just under half and is rounded down: 15 of 31 in a five-bit channel, 31 of 63
  // in a six-bit one. Shifted into place, red in 5-6-5 is 15 << 11 = 0x7800 and green is 31 << 5 =
  // 0x03E0.
  uint16_t red127, green127, blue127;
};

class ColourTables : public VidCtrlTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ColourTables, ComeFromThePixelMasks) {
  const MaskCase c = GetParam();
  dd::DeviceProfile p = dd::productionProfile();
  // Leaving a single mode makes sure that the display gets the pixel format under test.
  p.cards[0].modes = {dd::ModeProfile{640, 480, c.format, 0}};
  dd::setProfile(p);
  buildDisplay();
  EXPECT_EQ(VidCtrl.mode.bitDepth, c.bitDepth);
  EXPECT_EQ(VidCtrl.redTable[0], 0);
  EXPECT_EQ(VidCtrl.blueTable[0], 0);
  // Full intensity must fill the whole mask; a table that fell one step short would never reach
  // pure white.
  EXPECT_EQ(VidCtrl.redTable[255], c.format.dwRBitMask);
  EXPECT_EQ(VidCtrl.greenTable[255], c.format.dwGBitMask);
  EXPECT_EQ(VidCtrl.blueTable[255], c.format.dwBBitMask);
  EXPECT_EQ(VidCtrl.redTable[127], c.red127);
  EXPECT_EQ(VidCtrl.greenTable[127], c.green127);
  EXPECT_EQ(VidCtrl.blueTable[127], c.blue127);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ColourTables,
    ::testing::Values(MaskCase{"Rgb565", dd::rgb565Format(), 16, 0x7800, 0x03E0, 0x000F},
                      MaskCase{"Rgb555", dd::rgb555Format(), 15, 0x3C00, 0x01E0, 0x000F}),
    [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.name); });

class DriverIndex : public VidCtrlTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DriverIndex, PutsTheZBufferInSystemMemoryForTheFirstTwoDrivers) {
  // The four drivers share the HAL's capabilities, so the place of the Z-buffer cannot be
  // explained by what they report. Their order matters, because the parameter is an index into
  // this list.
  dd::setProfile(withDrivers({namedDriver("Ramp Emulation", d3d::IID_IDirect3DRampDevice),
                              namedDriver("RGB Emulation", d3d::IID_IDirect3DRGBDevice),
                              namedDriver("Direct3D HAL", d3d::IID_IDirect3DHALDevice),
                              namedDriver("MMX HAL", d3d::IID_IDirect3DMMXDevice)}));
  Vid_EnumCards();
  Vid_Init(VidCtrl.cards, 0, GetParam(), 640, 480, 16);
  dd::SurfaceDesc d;
  // DirectDraw checks the size field of a descriptor before filling it, so it has to be set before
  // the call.
  d.dwSize = dd::kSurfaceDescSize;
  ASSERT_EQ(VidCtrl.zBuffer->getSurfaceDesc(&d), DD_OK);
  const uint32_t wanted = GetParam() <= 1 ? dd::DDSCAPS_SYSTEMMEMORY : dd::DDSCAPS_VIDEOMEMORY;
  EXPECT_TRUE(d.ddsCaps.dwCaps & wanted);
  EXPECT_NE(VidCtrl.lpD3DDev2, nullptr) << "each index has its device class";
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverIndex, ::testing::Values(0u, 1u, 2u, 3u));

// The areas share a buffer of 8192 bytes, with 32 bytes for a vertex. A limit of 100 gives 100 *
// 32 = 3200 for vertices and 8192 - 3200 = 4992 for instructions. The count is capped at 192,
// which gives 6144 and 2048.
struct VertexCase {
  bool reported;
  uint32_t count;
  uint32_t maxVertices, vertexArea, instructionArea;
};

class ExecuteSizing : public VidCtrlTest, public ::testing::WithParamInterface<VertexCase> {};

TEST_P(ExecuteSizing, FollowsTheDevicesVertexLimit) {
  const VertexCase c = GetParam();
  dd::DeviceProfile p = dd::productionProfile();
  D3DDEVICEDESC& hw = p.cards[0].drivers[2].hardware;
  hw.dwMaxVertexCount = c.count;
  // The count stays in the descriptor while its flag is cleared. The expected 192 instead of 100
  // shows that a count without its flag is ignored.
  if (!c.reported) hw.dwFlags &= ~D3DDD_MAXVERTEXCOUNT;
  dd::setProfile(p);
  buildDisplay();
  EXPECT_EQ(VidCtrl.maxVertexCount, c.maxVertices);
  EXPECT_EQ(VidCtrl.bufferSize, 8192u);
  EXPECT_EQ(VidCtrl.vertexSize, c.vertexArea);
  EXPECT_EQ(VidCtrl.instructionSize, c.instructionArea);
}

INSTANTIATE_TEST_SUITE_P(Limits, ExecuteSizing,
                         ::testing::Values(VertexCase{true, 100, 100, 3200, 4992},
                                           VertexCase{true, 1000, 192, 6144, 2048},
                                           VertexCase{false, 100, 192, 6144, 2048}));

struct FatalCase {
  const char* name;
  dd::DeviceProfile (*profile)();
  uint32_t driver;
  const char* box;
};

class FatalStops : public VidCtrlTest, public ::testing::WithParamInterface<FatalCase> {};

// Enumeration runs outside the trapped call, so it has to come through these profiles normally and
// the stop must come from Vid_Init. Exit code, box title and full text are all compared, so a
// change of wording breaks the test.
TEST_P(FatalStops, EndTheProgramWithTheirMessage) {
  dd::setProfile(GetParam().profile());
  Vid_EnumCards();
  const uint32_t driver = GetParam().driver;
  EXPECT_EQ(fatalCode([&] { Vid_Init(VidCtrl.cards, 0, driver, 640, 480, 16); }), 1);
  EXPECT_EQ(trap.boxTitle(), "Error");
  EXPECT_EQ(trap.boxText(), GetParam().box);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, FatalStops,
    ::testing::Values(
        FatalCase{"NoTextureFormats",
                  [] {
                    dd::DeviceProfile p = dd::productionProfile();
                    for (auto& d : p.cards[0].drivers) d.textureFormats = {};
                    return p;
                  },
                  2, "No compatible texture surfaces"},
        FatalCase{"NoDriverAtThatIndex", [] { return dd::productionProfile(); }, 5,
                  "Direct3D Device Create Failed Big Time"},
        FatalCase{"NoDeviceClassForTheIndex",
                  [] {
                    dd::DeviceProfile p = dd::productionProfile();
                    // The copies land at indexes 3 to 5, so index 4 is a second RGB driver with a
                    // valid GUID. It fails all the same, because the device class is picked by
                    // index and there are four of them. The bound is a constant, as the list grows
                    // inside the loop.
                    for (uint32_t i = 0; i < 3; ++i) p.cards[0].drivers.push_back(p.cards[0].drivers[i]);
                    return p;
                  },
                  4, "Failed to create Direct3D Device2"},
        FatalCase{
            "NoCard", [] { return dd::DeviceProfile{}; }, 0,
            "Error Message:\nA hardware-only DirectDraw object creation was attempted but the driver did not "
            "support any hardware."}),
    [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

// A DirectDraw object is planted by hand while no display has been built. Vid_Release must log its
// message and leave both the pointer and the object alone, hence the live count of 1.
TEST_F(VidCtrlTest, ReleaseBeforeTheDisplayExistsReleasesNothing) {
  dd::DirectDraw* elsewhere = nullptr;
  ASSERT_EQ(dd::directDrawCreate(nullptr, &elsewhere), DD_OK);
  VidCtrl.lpDDInitial = elsewhere;
  Vid_Release();
  EXPECT_TRUE(log.contains("Nothing works yet"));
  EXPECT_EQ(VidCtrl.lpDDInitial, elsewhere);
  EXPECT_EQ(dd::liveDirectDraws(), 1);
}

TEST_F(VidCtrlTest, ReleaseGivesBackEveryInterfaceInOrderAndClearsTheFields) {
  buildDisplay();
  // Drops the start-up messages, so the searches below see what the release itself logged.
  log.clear();
  Vid_Release();
  const char* order[] = {"Released VidCtrl.lpD3DDev2", "Released VidCtrl.lpD3D2",
                         "Released VidCtrl.lpD3DDev",  "Released VidCtrl.lpD3D",
                         "Released VidCtrl.lpDD",      "Released VidCtrl.lpDDInitial"};
  int at = 0;
  for (const char* line : order) {
    // Each search starts at the previous hit, so a line logged only before that point comes back
    // as -1 and ends the test.
    at = log.find(line, at);
    ASSERT_GE(at, 0) << line;
  }
  EXPECT_EQ(VidCtrl.primary, nullptr);
  EXPECT_EQ(VidCtrl.backBuffer, nullptr);
  EXPECT_EQ(VidCtrl.zBuffer, nullptr);
  EXPECT_EQ(VidCtrl.lpDD, nullptr);
  // The live counts catch a reference that was forgotten even when the field holding it was set to
  // null.
  EXPECT_EQ(dd::liveSurfaces(), 0);
  EXPECT_EQ(dd::liveDirectDraws(), 0);
  EXPECT_EQ(d3d::liveObjects(), 0);
  Vid_Release();  // a second release finds nothing to give back
  EXPECT_EQ(log.find("Released", log.find("Released VidCtrl.lpDDInitial") + 1), -1);
}

TEST_F(VidCtrlTest, RestoresTheDisplayAfterASimulatedLoss) {
  buildDisplay();
  dd::loseSurfaces();
  EXPECT_EQ(VidCtrl.primary->isLost(), DDERR_SURFACELOST);
  EXPECT_EQ(VidCtrl.zBuffer->isLost(), DDERR_SURFACELOST) << "the HAL's Z-buffer is in video memory";
  // One restore is made to fail. Vid_RestoreSurfaces must report it and leave the primary lost,
  // and the next call must succeed, so a caller can simply try again later.
  dd::failNextRestore();
  EXPECT_FALSE(Vid_RestoreSurfaces());
  EXPECT_EQ(VidCtrl.primary->isLost(), DDERR_SURFACELOST);
  ASSERT_TRUE(Vid_RestoreSurfaces());
  EXPECT_EQ(VidCtrl.primary->isLost(), DD_OK);
  EXPECT_EQ(VidCtrl.backBuffer->isLost(), DD_OK);
  EXPECT_EQ(VidCtrl.zBuffer->isLost(), DD_OK);
  // A flip shows that the primary and back buffer work as a chain again, beyond no longer being
  // marked as lost.
  EXPECT_EQ(VidCtrl.primary->flip(nullptr, dd::DDFLIP_WAIT), DD_OK);
}

TEST_F(VidCtrlTest, AFiveFiveFiveDisplayIsRestoredWithASixteenBitRequest) {
  dd::DeviceProfile p = dd::productionProfile();
  // The wanted size exists in 5-5-5 alone, and the other mode differs in both size and masks, so
  // the checks at the end can tell which one is active.
  p.cards[0].modes = {dd::ModeProfile{800, 600, dd::rgb565Format(), 0},
                      dd::ModeProfile{640, 480, dd::rgb555Format(), 0}};
  dd::setProfile(p);
  buildDisplay();
  ASSERT_EQ(VidCtrl.mode.bitDepth, 15u);
  dd::loseSurfaces();
  VidCtrl.lpDD->restoreDisplayMode();  // another program took the screen back to the desktop
  // The recorded depth is 15, but the mode has to be asked for with 16 bits. Passing the recorded
  // value on unchanged would find no such mode.
  ASSERT_TRUE(Vid_RestoreSurfaces());
  dd::SurfaceDesc mode;
  mode.dwSize = dd::kSurfaceDescSize;
  ASSERT_EQ(VidCtrl.lpDD->getDisplayMode(&mode), DD_OK);
  EXPECT_EQ(mode.dwWidth, 640u);
  EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, 0x7C00u);
}

TEST_F(VidCtrlTest, RestoreFailsWhileAnotherProgramHoldsTheScreen) {
  buildDisplay();
  // The display gives up exclusive access first; DirectDraw would otherwise refuse it to the
  // second object and the setup would fail.
  VidCtrl.lpDD->setCooperativeLevel(mainWindow, dd::DDSCL_NORMAL);
  dd::DirectDraw* other = nullptr;
  ASSERT_EQ(dd::directDrawCreate(nullptr, &other), DD_OK);
  ASSERT_EQ(other->setCooperativeLevel(mainWindow, dd::DDSCL_EXCLUSIVE | dd::DDSCL_FULLSCREEN), DD_OK);
  dd::loseSurfaces();
  EXPECT_FALSE(Vid_RestoreSurfaces());
  EXPECT_TRUE(log.contains("DirectDraw has not obtained Exclusive access to the screen"));
  // Other tests compare the number of live DirectDraw objects exactly, so this one must not be
  // left behind.
  other->release();
}

}  // namespace

namespace {

// ---- The "Res" command ----

struct ResCase {
  const char* line;
  std::vector<std::string> replies;
};
// GoogleTest finds this function through the namespace of its argument, so it must stay beside
// ResCase. A failing case is then reported by its command line.
void PrintTo(const ResCase& c, std::ostream* os) { *os << c.line; }
class ResCommand : public VidCtrlTest, public ::testing::WithParamInterface<ResCase> {};

// A card listing 640 x 480 and 800 x 600 at 16 bits and 1024 x 768 at 32, padded rows; the
// display is 640 x 480. "Res" is registered by the display's own start-up.
TEST_P(ResCommand, RepliesAndNeverChangesTheMode) {
  dd::DeviceProfile p = dd::productionProfile();
  // The padding shows in the reply to a bare "Res": a row takes 640 * 2 + 64 = 1344 bytes, and the
  // command prints this in pixels, 1344 / 2 = 672.
  p.cards[0].pitchPadding = 64;
  p.cards[0].modes = {dd::ModeProfile{640, 480, dd::rgb565Format(), 0},
                      dd::ModeProfile{800, 600, dd::rgb565Format(), 0},
                      dd::ModeProfile{1024, 768, dd::rgbFormat(dd::DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF), 0}};
  dd::setProfile(p);
  // The console has to be ready before the display is built, since the display's start-up puts
  // "Res" into the command table.
  Con_Initialise();
  buildDisplay();
  const int slot = Con_FindCommand("Res");
  ASSERT_GE(slot, 0);
  EXPECT_STREQ(commandTable[slot].name, "RES");
  EXPECT_EQ(commandTable[slot].handler, &Res);
  // The console's line index is noted before the command runs. The replies are the lines after it
  // up to the new index, so a command that prints nothing yields an empty list.
  const uint8_t before = consoleLine;
  // The result is 1 for malformed arguments and unsupported sizes too: it tells that the command
  // was found and run, not that the request was met.
  EXPECT_EQ(Con_Execute(GetParam().line), 1);
  std::vector<std::string> replies;
  for (int i = before + 1; i <= consoleLine; ++i) replies.push_back(consoleLines[i]);
  EXPECT_EQ(replies, GetParam().replies);
  EXPECT_EQ(VidCtrl.mode.width, 640u);
  EXPECT_EQ(VidCtrl.mode.height, 480u);
  Con_Close();
}

// The list follows the order of the card's modes and includes the 32-bit one, so it is not
// filtered by the current depth.
const std::vector<std::string> kAllModes = {"Requested resolution unsupported. Try one of these",
                                            "Mode 0 is 640 by 480", "Mode 1 is 800 by 600",
                                            "Mode 2 is 1024 by 768"};

// A listed size other than the current one is accepted silently. "Res 640 600" uses two listed
// numbers that do not form a listed pair, so it gets the mode list. One or three arguments get the
// usage line. The cases carry no name generator, because command lines with spaces are not valid
// test names.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResCommand,
    ::testing::Values(ResCase{"Res", {"Current mode is 640 by 480 (Pitch 672)"}},
                      ResCase{"Res 640 480", {"Current Mode is 640 by 480"}},
                      ResCase{"Res 800 600", {}}, ResCase{"Res 1024 768", {}}, ResCase{"Res 123 45", kAllModes},
                      ResCase{"Res 640 600", kAllModes}, ResCase{"Res 640", {"Res [X-Res] [Y-Res]"}},
                      ResCase{"Res 640 480 16", {"Res [X-Res] [Y-Res]"}}));

}  // namespace
