// Platform-internal: the window's event loop hands every SDL event to the input devices.
// Game code never includes this header.
#pragma once
#include <SDL.h>

namespace plat::input {

// Keys, mouse, joysticks and focus from one SDL event (main thread).
void handleSdlEvent(const SDL_Event& e);

}  // namespace plat::input
