// Platform-internal: the SDL side of the game window, for the other SDL backends (the video
// layer presents into it). Game code never includes this header.
#pragma once
#include <SDL.h>

namespace plat::window {

// The main window's SDL window; null headless or when no window exists. Main thread only.
SDL_Window* sdlWindow();

}  // namespace plat::window
