// The desktop program.
#include "shell/ui/application.h"

int main(int argc, char** argv) { return velmora::runVelmora(argc, argv); }
