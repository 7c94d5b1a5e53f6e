// The program: its process entry and nothing else (no test hook is compiled in).
#include "Program.h"

int main(int argc, char **argv) {
    return RunQuellbrook(argc, argv);
}
