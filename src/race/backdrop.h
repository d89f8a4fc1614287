// The sky backdrop: one object drawn first in every race view, a screen quad over the upper 400
// lines textured from page 5 of the race's visual set, scrolled by the view heading and pitch and
// set just in front of the far end of the depth range so that everything else covers it. The
// track-world load creates it; the race teardown frees it with every other object.
#pragma once

struct WorldObject;

constexpr float kSkyDepth = 0.9975f;  // screen Z, 0 near and 1 far
constexpr float kSkyHeight = 400.0f;  // lines from the top; the lower 80 get no sky
constexpr unsigned kSkyPage = 5;

// Creates the backdrop object; no free object is fatal.
void bkdCreate();
// Its draw callback: works on the Screen being drawn.
void bkdDraw(WorldObject* object);
// Z writes on again after the quad.
void bkdZWriteOn();
// Nothing calls it; it does nothing.
void bkdNothing();
