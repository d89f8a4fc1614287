#include "visual/visual.h"

// Visual hierarchies are not loaded yet, so there is nothing to draw.
void visDrawObject(WorldObject*) {}
