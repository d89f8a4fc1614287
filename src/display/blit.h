// The blitter: colour fills of the back buffer from 8-bit colours, rectangle copies and
// colour-keyed sprites onto the back buffer clipped to the screen, and plain offscreen blitter
// surfaces with an account of the memory they take. The control-panel overlay draws with it.
#pragma once
#include <cstdint>

#include "platform/video.h"

// Memory account: video bytes start with the primary and the back buffer (640 x 480 x 2 each).
constexpr uint32_t kBltDisplayBytes = 2 * 640 * 480 * 2;
extern uint32_t bltVideoBytes;
extern uint32_t bltSystemBytes;

// An 8-bit colour as a display pixel, through the colour tables of VidCtrl.
uint16_t BLT_Pixel(uint8_t red, uint8_t green, uint8_t blue);

void BLT_ClrScreen(uint8_t red, uint8_t green, uint8_t blue);
// Fills (left, top) to (right, bottom), right and bottom exclusive; a rectangle outside the back
// buffer is refused and logged.
void BLT_ClrRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t red, uint8_t green,
                 uint8_t blue);
// As BLT_ClrRect, clipped to the screen.
void BLT_ClrRectClipped(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t red,
                        uint8_t green, uint8_t blue);
// Copies the source rectangle to (x, y) with the source's colour key, clipped to the screen;
// answers the blit's result (DD_OK when nothing was left to draw).
uint32_t BLT_Sprite(int32_t x, int32_t y, plat::video::Surface* source, int32_t sourceX, int32_t sourceY,
                    int32_t width, int32_t height);
// Copies without a key and unclipped; 1 when done, 0 otherwise.
int BLT_Block(int32_t x, int32_t y, plat::video::Surface* source, int32_t sourceX, int32_t sourceY,
              int32_t width, int32_t height);

// Nothing calls these three. A copy without key onto the given surface, unclipped (1 when done);
// one onto the back buffer without key, clipped to the screen as BLT_Sprite (1 when done or
// nothing was left to draw); and a keyed copy onto the given surface clipped to 640 x 480,
// answering the blit's result.
int BLT_BlockTo(plat::video::Surface* dest, int32_t x, int32_t y, plat::video::Surface* source, int32_t sourceX,
                int32_t sourceY, int32_t width, int32_t height);
int BLT_BlockClipped(int32_t x, int32_t y, plat::video::Surface* source, int32_t sourceX, int32_t sourceY,
                     int32_t width, int32_t height);
uint32_t BLT_SpriteTo(plat::video::Surface* dest, int32_t x, int32_t y, plat::video::Surface* source,
                      int32_t sourceX, int32_t sourceY, int32_t width, int32_t height);

// An offscreen plain surface in video memory (falling back to system memory when video memory
// is short) or system memory, keyed on black when asked; null when it cannot be made.
plat::video::Surface* BLT_CreateSurface(uint32_t width, uint32_t height, int colourKey, int videoMemory);
// Answers the count the release leaves.
uint32_t BLT_ReleaseSurface(plat::video::Surface* surface);
// Copies width x height 16-bit pixels (rows width apart) into the surface; 0 or the failing
// result.
uint32_t BLT_UploadSurface(plat::video::Surface* surface, const uint16_t* pixels, uint32_t width,
                           uint32_t height);
