// The program's process entry, shared by the program's main and the test build of the program
// (which sets the test hooks from its environment first).
#pragma once

int RunQuellbrook(int argc, char **argv);

// The links the program makes between its libraries before the start-up runs: the database's
// start-up step, the message box of the start-up, and the dialogs' interface texts (from the
// language tables).
void InstallProgramHooks();
