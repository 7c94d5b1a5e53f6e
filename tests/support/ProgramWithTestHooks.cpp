// The test build of the program, started by the whole-process tests: it sets the test hooks
// from its environment, then runs the program's own process entry.
//   QB_TEST_AUTOCLOSE_MS    windows and message boxes close themselves after that many ms
//   QB_TEST_FAIL_STEP       "N[:throw|generic|refuse]": start-up step N fails that way
//   QB_TEST_START_FILE_DIR  absolute folder searched for qbk.ini instead of /etc
//   QB_TEST_INSTALL_STAMP   absolute path of the file that stands for the install stamp
//   QB_TEST_SHOT            the screen's picture is written there before the window closes
#include "Program.h"

#include "ProgramDialogs.h"
#include "startup/Folders.h"
#include "startup/InitExe.h"

#include <QtGlobal>

int main(int argc, char **argv) {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QB_TEST_AUTOCLOSE_MS", &ok);
    SetAutoCloseForTests(ok ? ms : 0);
    SetShotPathForTests(qEnvironmentVariable("QB_TEST_SHOT"));
    SetFailStepForTests(qEnvironmentVariable("QB_TEST_FAIL_STEP"));
    SetStartFileFolderForTests(qEnvironmentVariable("QB_TEST_START_FILE_DIR"));
    SetInstallStampForTests(qEnvironmentVariable("QB_TEST_INSTALL_STAMP"));
    return RunQuellbrook(argc, argv);
}
