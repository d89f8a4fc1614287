// The visual module: loaded visual hierarchies and their drawing. The object pool's default
// draw callback lives here.
#pragma once

struct WorldObject;

// Draws an object's visual (placement matrix rebuilt from position and angles first).
void visDrawObject(WorldObject* obj);
