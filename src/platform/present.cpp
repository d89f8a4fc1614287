// Presentation: each flip shows the new front buffer in the SDL window, scaled to the window
// with its aspect kept (black bars where the shapes differ). Headless, nothing is shown.
#include <SDL.h>

#include "platform/sdl_window.h"
#include "platform/video_internal.h"

namespace plat::video {

namespace {

// The renderer is looked up through its window each time, so a window that was closed and
// opened again gets a new one; the texture belongs to the renderer it was made for.
struct Presenter {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  uint32_t width = 0, height = 0, sdlFormat = 0;
} presenter;

uint32_t sdlFormatOf(const PixelFormat& f) {
  if (f.dwRGBBitCount != 16) return SDL_PIXELFORMAT_UNKNOWN;
  if (f.dwRBitMask == 0xF800 && f.dwGBitMask == 0x07E0 && f.dwBBitMask == 0x001F)
    return SDL_PIXELFORMAT_RGB565;
  if (f.dwRBitMask == 0x7C00 && f.dwGBitMask == 0x03E0 && f.dwBBitMask == 0x001F)
    return SDL_PIXELFORMAT_RGB555;
  return SDL_PIXELFORMAT_UNKNOWN;
}

SDL_Renderer* rendererFor(SDL_Window* window) {
  SDL_Renderer* r = SDL_GetRenderer(window);
  if (!r) r = SDL_CreateRenderer(window, -1, 0);
  return r;
}

bool textureFor(SDL_Renderer* renderer, const Surface::Object& front, uint32_t format) {
  if (presenter.renderer == renderer && presenter.texture && presenter.width == front.width &&
      presenter.height == front.height && presenter.sdlFormat == format)
    return true;
  if (presenter.renderer == renderer && presenter.texture) SDL_DestroyTexture(presenter.texture);
  presenter = Presenter{renderer, nullptr, front.width, front.height, format};
  presenter.texture =
      SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, int(front.width), int(front.height));
  if (!presenter.texture) return false;
  SDL_RenderSetLogicalSize(renderer, int(front.width), int(front.height));
  return true;
}

}  // namespace

void present(const Surface::Object& front) {
  SDL_Window* window = window::sdlWindow();
  const uint32_t format = sdlFormatOf(front.format);
  if (!window || format == SDL_PIXELFORMAT_UNKNOWN) return;
  SDL_Renderer* renderer = rendererFor(window);
  if (!renderer || !textureFor(renderer, front, format)) return;
  SDL_UpdateTexture(presenter.texture, nullptr, front.storage.data(), front.pitch);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, presenter.texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

void stopPresenting() {
  SDL_Window* window = window::sdlWindow();
  if (presenter.renderer && window && SDL_GetRenderer(window) == presenter.renderer)
    SDL_DestroyRenderer(presenter.renderer);  // its texture goes with it
  presenter = Presenter{};
}

}  // namespace plat::video
