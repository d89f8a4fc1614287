// The video device layer: finds the display cards and their Direct3D drivers, scores the
// drivers, builds the one display (640x480 in 16-bit colour, a flipping primary with one back
// buffer, a 16-bit Z-buffer, both Direct3D devices, the colour tables) and keeps it all in
// VidCtrl. The shell enumerates, scores and builds at start-up and releases in release-all; the
// frame function restores the display after a loss.
#pragma once
#include <cstdint>

#include "platform/device3d.h"
#include "platform/video.h"

struct Screen;
struct Matrix;

constexpr uint32_t kMaxCards = 4;
constexpr uint32_t kMaxModes = 32;
constexpr uint32_t kMaxDrivers = 8;
constexpr uint32_t kMaxTextureFormats = 16;
constexpr uint32_t kMaxAlphaFormats = 8;
constexpr uint32_t kMaxStaticBuffers = 32;
constexpr uint32_t kCardTextLen = 35;    // characters kept of a card's description and name
constexpr uint32_t kDriverTextLen = 45;  // of a driver's

struct DisplayDriver {
  plat::video::Guid guid;
  char description[kDriverTextLen + 1];  // the zeroed storage ends the text
  char name[kDriverTextLen + 1];
  D3DDEVICEDESC hardwareDesc;
  D3DDEVICEDESC emulationDesc;
  uint32_t textureFormatCount;
  plat::video::SurfaceDesc textureFormats[kMaxTextureFormats];
  uint8_t hardware;  // set by the scoring for "Direct3D HAL"
};

struct DisplayCard {
  plat::video::Guid guid;  // zero unless reported and the card has 3D hardware
  char description[kCardTextLen + 1];
  char name[kCardTextLen + 1];
  plat::video::Caps hardwareCaps;
  plat::video::Caps emulationCaps;
  uint32_t modeCount;
  plat::video::SurfaceDesc modes[kMaxModes];
  uint32_t driverCount;
  DisplayDriver drivers[kMaxDrivers];
};

struct StaticExecuteBuffer {
  plat::device3d::ExecuteBuffer* buffer;
  uint32_t index;
  uint32_t vertexCount;
};

// Texture-format slots, in the order of the texture-format flag bits.
constexpr int kTexSlot4Bit = 0, kTexSlot8Bit = 1, kTexSlot16Bit = 2, kTexSlot24Bit = 3, kTexSlot32Bit = 4;
constexpr int kTexSlots = 5;

// The global display record; the shell clears it before enumeration. The result of the last
// checked DirectDraw or Direct3D call, its DDRVAL field, is the global DDRVAL (core/errors.h).
struct VidCtrlRecord {
  uint32_t chosenCard;
  uint32_t chosenDriver;
  uint32_t cardCount;
  DisplayCard cards[kMaxCards];
  uint32_t initialised;
  uint32_t releaseCount;  // left by the last light release; logged only

  plat::video::DirectDraw* lpDDInitial;
  plat::video::DirectDraw* lpDD;
  plat::device3d::Direct3D* lpD3D;
  plat::device3d::Direct3D* lpD3D2;
  plat::device3d::Device* lpD3DDev;   // execute buffers
  plat::device3d::Device* lpD3DDev2;  // DrawPrimitive, render states, transforms
  plat::video::Surface* primary;
  plat::video::Surface* backBuffer;
  plat::video::Surface* zBuffer;
  plat::video::SurfaceDesc scratchDesc;  // set-up and every surface lock of the display
  plat::video::SurfaceCaps backBufferCaps;
  uint32_t refreshRate;

  struct Mode {
    uint32_t width, height;
    uint32_t bitDepth;  // one bits from bit 0 of the ORed masks: 16 for 5-6-5, 15 for 5-5-5
    uint32_t pitch;     // bytes per row of the primary
    uint32_t redMask, greenMask, blueMask;
    uint32_t pixelFlags;
  } mode;

  // Viewports and the clear.
  D3DVIEWPORT viewport1Desc;
  D3DVIEWPORT2 viewport2Desc;
  plat::device3d::Viewport* viewport1;  // on lpD3DDev, used by the execute path
  D3DRECT startupClearRect;             // the whole display
  const D3DRECT* clearRect;             // the rectangle D3D_Clear clears
  const Screen* lastViewportScreen;     // the screen whose viewports were set last
  const Matrix* lastProjection;         // the projection sent last
  plat::device3d::Viewport* viewport2;  // on lpD3DDev2, its current viewport
  uint8_t nextStaticBuffer;             // bit 0 picks static buffer 0 or 1

  // Render-state settings and the caches shared by every module that sets these states on
  // lpD3DDev2. The translucent sort mode of the render lists is the object module's
  // transparencySortMode.
  struct RenderSettings {
    uint32_t defaultsPending;
    uint32_t bilinearFiltering;
    uint32_t perspectiveCorrection;
    uint32_t gouraudShading;
    uint32_t zEnable;
    uint32_t fogEnable;
    uint32_t specularEnable;
    uint32_t shadingModeCache;  // 1 flat, 2 Gouraud
    int32_t specularCache;      // -1 not yet sent
    uint32_t alphaBlendCache;
    uint32_t colorKeyCache;
    uint32_t textureHandleCache;
  } render;

  // Capability flags of the chosen driver's hardware description, 0 or 1 each.
  uint32_t mipMapping;
  uint32_t alphaBlending;
  uint32_t stippledBlending;
  uint32_t textureFiltering;
  uint32_t fog;
  uint32_t specular;
  uint32_t sourceColorKey;
  uint32_t zBuffered;  // 1 exactly when zBufferlessHsr is 0
  uint32_t zBufferlessHsr;

  uint32_t textureFormatFlags;  // bit n: texture-format slot n filled
  uint32_t alphaFormatCount;
  plat::video::SurfaceDesc textureFormats[kTexSlots];
  plat::video::SurfaceDesc alphaFormats[kMaxAlphaFormats];

  // Execute-buffer sizing and the static execute buffers.
  uint32_t maxVertexCount;
  uint32_t bufferSize;
  uint32_t instructionSize;
  uint32_t vertexSize;
  D3DEXECUTEBUFFERDESC ebDesc;  // scratch: create and lock
  D3DEXECUTEDATA ebData;        // scratch: set-data
  uint32_t staticCount;
  StaticExecuteBuffer staticBuffers[kMaxStaticBuffers];

  // 8-bit intensity to the display's 16-bit field of each colour.
  uint16_t redTable[256];
  uint16_t greenTable[256];
  uint16_t blueTable[256];
};

extern VidCtrlRecord VidCtrl;
// The chosen driver's index, read by the visual module.
extern uint32_t vidChosenDriver;

// Clears the whole record to zero (the shell, before enumeration).
void Vid_ClearRecord();
// Fills VidCtrl's card table: up to 4 cards, each with up to 32 modes, 8 drivers and 16
// texture formats per driver.
void Vid_EnumCards();
// Scores every driver of the first cardCount cards against the wanted capability masks;
// returns the best card, which also goes to *outCard; the best driver goes to *outDriver and
// vidChosenDriver.
uint32_t Vid_ScoreDrivers(DisplayCard* cards, uint32_t cardCount, uint32_t* outCard, uint32_t* outDriver,
                          uint32_t cardCaps, uint32_t paletteCaps, uint32_t lightingCaps,
                          uint32_t textureCaps, uint32_t filterCaps, uint32_t shadingCaps);
void Vid_LogCards();
// Builds the display for the chosen card and driver and registers "Res"; fatal when it cannot.
void Vid_Init(DisplayCard* cards, uint32_t card, uint32_t driver, uint32_t width, uint32_t height,
              uint32_t depth);
void Vid_Release();
// After a surface loss: true when the display is usable again.
bool Vid_RestoreSurfaces();
// Console "Res" [X-Res] [Y-Res]: the current mode, or whether the chosen card lists the mode
// asked for (all of its modes when it does not); the mode is never changed. 1, a new line.
uint8_t Res(uint32_t argc, char** argv);
