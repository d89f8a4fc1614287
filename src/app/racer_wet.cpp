// racer-wet: the second configuration (wet default conditions, build label "G1").
#include "app/appmain.h"

int main(int argc, char** argv) { return runProgram(argc, argv, kWetBuild); }
