/*
 * Runs the real program on a virtual X screen for whole-window pictures. The settings path comes
 * from XDG_CONFIG_HOME. SetThemeAndScreenPlacement rewrites the theme and four placement values in
 * that file's text. It needs the file to exist already, so the program must have started once
 * before. RunProgramUnderXvfb then starts the test-hooks program under xvfb-run with a cleaned
 * scale environment.
 */
#include "XvfbProgram.h"

#include "support/TestEnv.h"
#include "support/XvfbRun.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>

namespace qbshots {

QString ProgramSettingsPath() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quellbrook/settings.reg";
}

bool SetThemeAndScreenPlacement(const QString &settings, const QString &theme, double scale) {
    QFile file(settings);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // A key that is absent from the text is left out rather than added, and the function still
    // returns true.
    text.replace(QRegularExpression("\"Theme\"=\"[^\"]*\""),
                 QStringLiteral("\"Theme\"=\"%1\"").arg(theme));
    // The frame adds 14 x 7 pixels around the saved inner size.
    const std::pair<const char *, int> place[] = {{"AppliLeft", 0},
                                                  {"AppliTop", 0},
                                                  {"AppliWidth", int(kXvfbWidth / scale) - 14},
                                                  {"AppliHeight", int(kXvfbHeight / scale) - 7}};
    // At scale 2 the width is 1600/2 - 14 = 786 and the height is 1000/2 - 7 = 493. These are
    // written as eight lowercase hex digits, "00000312" and "000001ed", so that the pattern
    // [0-9a-f]{8} matches them on a later rewrite.
    for (const auto &[name, value] : place)
        text.replace(QRegularExpression(QStringLiteral("\"%1\"=dword:[0-9a-f]{8}").arg(name)),
                     QStringLiteral("\"%1\"=dword:%2")
                         .arg(name)
                         .arg(uint32_t(value), 8, 16, QLatin1Char('0')));
    qbtest::WriteFile(settings, text.toUtf8());
    return true;
}

QString RunProgramUnderXvfb(const QString &xvfb, const QString &scale,
                            const QMap<QString, QString> &vars, int timeoutMs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform setting is dropped so the program draws on the X screen. The scale is
    // set only when it is not "1". The extra variables go in last, so they override any inherited
    // ones.
    env.remove("QT_QPA_PLATFORM");
    env.remove("QT_SCALE_FACTOR");
    if (scale != "1") env.insert("QT_SCALE_FACTOR", scale);
    for (auto it = vars.begin(); it != vars.end(); ++it) env.insert(it.key(), it.value());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xvfb, qbtest::XvfbRunArgs(kXvfbWidth, kXvfbHeight) +
                      QStringList{qbtest::BuiltProgram("quellbrook_testhooks")});
    // A timeout is a non-fatal failure, and the error output read so far is returned either way.
    EXPECT_TRUE(p.waitForFinished(timeoutMs));
    return QString::fromUtf8(p.readAllStandardError());
}

} // namespace qbshots
