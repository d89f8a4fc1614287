// racer: the first configuration (dry default conditions, build label "G2").
#include "app/appmain.h"

int main(int argc, char** argv) { return runProgram(argc, argv, kDryBuild); }
