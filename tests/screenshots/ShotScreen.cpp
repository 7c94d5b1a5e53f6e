// The screen the screenshot program draws on: a desktop of 1920 x 1200 logical pixels at every
// scale (at scale 2 a screen of twice the pixels), instead of the offscreen platform's small
// square one, so that dialogs size themselves as on a real desktop. Set before the test main
// makes the application; a run under Xvfb (QB_TEST_QPA set) keeps its own screen.
#include <QByteArray>
#include <QtGlobal>

namespace {

const bool kScreenSet = [] {
    if (!qEnvironmentVariableIsEmpty("QB_TEST_QPA")) return false;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR") == "2" ? "2" : "1";
    qputenv("QB_TEST_QPA", QByteArray("offscreen:configfile=") + QB_SHOT_SCREENS_DIR +
                               "/screen-" + scale + ".json");
    return true;
}();

} // namespace
