// kxrender: renders an OBJ file, or the built-in room, with any registered tracer kind.
#include <iostream>

#include "kxrender/Host.h"

int main(int argc, char** argv) { return kxrender::RunKxRender(argc, argv, std::cout, std::cerr); }
