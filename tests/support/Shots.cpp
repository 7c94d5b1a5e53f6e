/*
 * Names, places and writes screenshots: ShotPath joins ShotFolder, the form, the theme and
 * ShotScale, and SaveShot renders a widget and writes the picture there.
 */
#include "Shots.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace qbtest {

QString ShotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/../screenshots";
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

QString ShotScale() {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // 'g' with three significant digits drops trailing zeros: 1.0 gives "1", 1.5 gives "1.5", 1.25
    // gives "1.25".
    return QString::number(ratio, 'g', 3);
}

QString ShotPath(const QString &form, const QString &theme) {
    return ShotFolder() + '/' + form + '-' + theme + '-' + ShotScale() + ".png";
}

QImage SaveShot(QWidget *widget, const QString &form, const QString &theme) {
    if (!widget) {
        ADD_FAILURE() << "no widget for " << form.toStdString();
        return {};
    }
    if (!widget->isVisible()) widget->show();
    // Several passes let the show, layout and paint events queued by show() run before the grab.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QImage shot = widget->grab().toImage();
    const QString path = ShotPath(form, theme);
    if (shot.isNull() || !shot.save(path)) {
        ADD_FAILURE() << "could not write " << path.toStdString();
        return {};
    }
    return shot;
}

}  // namespace qbtest
