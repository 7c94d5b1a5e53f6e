// The program's process entry, shared by the program's main and the test build of the program
// (which sets the test hooks from its environment first).
#pragma once

int RunQuellbrook(int argc, char **argv);
