// Lights: the pool of 3D-device lights that objects and the track mesh attach.
#pragma once

struct Light;

// Returns a light to the pool; nothing for null.
void LGT_Free(Light* light);
