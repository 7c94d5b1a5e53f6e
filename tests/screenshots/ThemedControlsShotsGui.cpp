// The plain controls the theme's style sheet and palette draw, in both shipped themes: check
// boxes (a checked one must show its tick, not a filled square; a disabled one dims its text), date pickers (a disabled one
// stays in the theme's colours) and the result panel's zoom bar (its ticks must stand out from
// the panel). Each picture is also measured, so a theme that loses one of these fails here.
#include "results/ResultSummaryPanel.h"
#include "scan/Scan.h"
#include "support/FixtureScan.h"
#include "ThemedShots.h"
#include "support/Shots.h"
#include "support/TestEnv.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QSlider>
#include <QStyleOptionButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

using ThemedControlsShotsGui = ThemedShots;

// The part of a shot a widget covers, in the shot's pixels.
QImage Part(const QImage &shot, const QWidget *root, const QWidget *w, QRect local = QRect()) {
    if (local.isNull()) local = w->rect();
    const QRect r(w->mapTo(root, local.topLeft()), local.size());
    const qreal s = shot.devicePixelRatio();
    return shot.copy(QRect(qRound(r.x() * s), qRound(r.y() * s), qRound(r.width() * s),
                           qRound(r.height() * s)));
}

// Colours of a picture by how many pixels have them, most frequent first.
std::vector<std::pair<QRgb, int>> Colours(const QImage &image) {
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) & 0xFFFFFF];
    std::vector<std::pair<QRgb, int>> list(count.begin(), count.end());
    std::sort(list.begin(), list.end(), [](auto &a, auto &b) { return a.second > b.second; });
    return list;
}

int Lightness(QRgb c) {
    return QColor(c).lightness();
}

// Pixels of the picture whose lightness differs from its most frequent colour by at least
// `apart` (0..255).
int PixelsApart(const QImage &image, int apart) {
    const auto list = Colours(image);
    if (list.empty()) return 0;
    const int ground = Lightness(list[0].first);
    int n = 0;
    for (const auto &[c, count] : list)
        if (std::abs(Lightness(c) - ground) >= apart) n += count;
    return n;
}

} // namespace

TEST_F(ThemedControlsShotsGui, CheckBoxesDatePickersAndZoomBarInBothThemes) {
    for (const auto &[theme, tag] : {std::pair{"QBK Blue", "blue"}, std::pair{"QBK Dark", "dark"}}) {
        SCOPED_TRACE(theme);
        ASSERT_TRUE(Apply(theme)) << "theme " << theme << " missing in the build's themes folder";
        QWidget form;
        form.setAutoFillBackground(true);
        auto *grid = new QGridLayout(&form);
        auto *checked = new QCheckBox(QStringLiteral("Checked"), &form);
        checked->setChecked(true);
        auto *unchecked = new QCheckBox(QStringLiteral("Not checked"), &form);
        auto *checkedOff = new QCheckBox(QStringLiteral("Checked, disabled"), &form);
        checkedOff->setChecked(true);
        checkedOff->setEnabled(false);
        grid->addWidget(checked, 0, 0);
        grid->addWidget(unchecked, 0, 1);
        grid->addWidget(checkedOff, 0, 2);
        // As the scan page makes its date pickers.
        const QDateTime day(QDate(2024, 5, 17), QTime(0, 0));
        auto *date = new QDateTimeEdit(day, &form);
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        auto *dateOff = new QDateTimeEdit(day, &form);
        dateOff->setCalendarPopup(true);
        dateOff->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        dateOff->setEnabled(false);
        grid->addWidget(date, 1, 0);
        grid->addWidget(dateOff, 1, 1);
        form.resize(460, 90);
        const QImage shot = qbtest::SaveShot(&form, "themed-controls", tag);
        ASSERT_FALSE(shot.isNull());

        // A tick inside the checked box: a good share of its pixels stands apart from the fill.
        for (QCheckBox *box : {checked, checkedOff}) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.state |= QStyle::State_On;
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QImage part = Part(shot, &form, box, indicator.adjusted(2, 2, -2, -2));
            EXPECT_GE(PixelsApart(part, 60), part.width() * part.height() / 10)
                << box->text().toStdString() << ": no tick in the checked box";
        }
        // A disabled check box's text is dimmed: it stands apart from the window by less than
        // an enabled one's.
        auto contrast = [&](QCheckBox *box) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            const QImage part = Part(shot, &form, box, text);
            const auto list = Colours(part);
            int most = 0;
            for (const auto &[c, count] : list)
                most = std::max(most, std::abs(Lightness(c) - Lightness(list[0].first)));
            return most;
        };
        EXPECT_LT(contrast(checkedOff) * 10, contrast(unchecked) * 8)
            << "a disabled check box's text is as bright as an enabled one's";
        // A disabled date picker keeps the field colours of its theme: dark in the dark theme.
        const QImage field = Part(shot, &form, dateOff, dateOff->rect().adjusted(3, 3, -30, -3));
        const QImage window = Part(shot, &form, &form, QRect(0, form.height() - 4, 40, 3));
        const int fieldLight = Lightness(Colours(field)[0].first);
        const int windowLight = Lightness(Colours(window)[0].first);
        EXPECT_LT(std::abs(fieldLight - windowLight), 70)
            << "disabled date picker " << fieldLight << " on a window of " << windowLight;

        // The zoom bar of the result panel, as the panel makes it.
        qbtest::TempDir root;
        QString error;
        auto f = qbtest::FixtureScan::Load(root.path(), R"({"searchId": 1, "pools": []})", &error);
        ASSERT_TRUE(f) << error.toStdString();
        TResultSummaryPanel panel(f->Scan());
        panel.resize(202, 405);
        const QImage panelShot = qbtest::SaveShot(&panel, "result-summary-zoombar", tag);
        ASSERT_FALSE(panelShot.isNull());
        QSlider *bar = panel.tbCellsSize;
        // Its first tick, left of the handle (the bar stands at the middle level).
        const QImage ticks = Part(panelShot, &panel, bar, QRect(0, 0, bar->width() / 4, 5));
        EXPECT_GE(PixelsApart(ticks, 70), 3) << "the zoom bar's ticks do not show";
    }
}
