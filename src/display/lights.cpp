#include "display/lights.h"

// The light pool does not exist yet, so no light can have been taken: nothing to return.
void LGT_Free(Light*) {}
