/*
 * Reads the primary screen through Qt's property system on the application and screen objects, so
 * only the core library is used; both functions give 0 without a GUI application or a primary
 * screen.
 */
#include "platform/ScreenScale.h"

#include <QCoreApplication>
#include <QObject>
#include <QVariant>

namespace platform {

double PrimaryScreenScale() {
    QObject *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication")) return 0;
    // The property holds a QScreen pointer; the variant hands it out as its QObject base.
    QObject *screen = app->property("primaryScreen").value<QObject *>();
    if (!screen) return 0;
    const double ratio = screen->property("devicePixelRatio").toDouble();
    const double dpi = screen->property("logicalDotsPerInch").toDouble();
    // Example: ratio 2 at 96 logical dpi gives 2.0; ratio 1 at 120 dpi gives 1.25.
    return ratio * dpi / 96.0;
}

double PrimaryScreenLayoutScale() {
    QObject *app = QCoreApplication::instance();
    if (!app || !app->inherits("QGuiApplication")) return 0;
    QObject *screen = app->property("primaryScreen").value<QObject *>();
    if (!screen) return 0;
    return screen->property("logicalDotsPerInch").toDouble() / 96.0;
}

} // namespace platform
