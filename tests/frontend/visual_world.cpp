// The visual suite's world (headless display, trig tables, visual module) serves the flag's
// drawing tests here too.
#include "../visual/visual_fixture.cpp"  // NOLINT(bugprone-suspicious-include)
