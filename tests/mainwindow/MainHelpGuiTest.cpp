// The help and About pages on the real window: the tutorial videos listed one pitch apart and
// built afresh on each show (never twice), their links reaching the guarded opener, the rows a
// language leaves empty taking no place, the components text with its exact rows, and the tip
// strip asking for the first tip on the third entry only.
#include "MainWindowHarness.h"

#include "mainwindow/FormParts.h"
#include "mainwindow/MainHelp.h"
#include "mainwindow/MainMessages.h"
#include "ui/Bbcode2richedit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <vector>

using namespace qbtest;
using namespace mainhelp;

namespace {

// Visible video labels are sorted by y, so index 0 is the top row.
std::vector<QLabel *> ShownVideoLinks(TfMain &w) {
    std::vector<QLabel *> shown;
    for (QLabel *l : w.findChildren<QLabel *>("HelpVideoLink"))
        if (l->isVisibleTo(&w)) shown.push_back(l);
    std::sort(shown.begin(), shown.end(), [](QLabel *a, QLabel *b) { return a->y() < b->y(); });
    return shown;
}

// Events are processed so the page's show handling runs before the checks.
void ShowMainPage(TfMain &w, const char *page) {
    w.PageControl("pcMain")->setCurrentWidget(w.Ctl(page));
    QCoreApplication::processEvents();
}

} // namespace

// The opener is replaced to record each address it would open.
TEST(MainHelpGui, VideoLinksOnePitchApartAndBuiltOncePerShow) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    std::vector<QUrl> opened;
    WebLinkOpener() = [&](const QUrl &url) { opened.push_back(url); };
    w.resize(1100, 700);
    w.show();
    ShowMainPage(w, "tsHelp");
    auto links = ShownVideoLinks(w);
    // The page builds five entries per pass, of which three are visible.
    ASSERT_EQ(links.size(), 3u) << "the built-in table holds three videos";
    auto *title = w.Ctl<QLabel>("lHelpVideo");
    EXPECT_EQ(title->text(), GetLangString(17000));
    // The first link sits below the title, and each next one exactly kVideoRowPitch lower.
    EXPECT_GT(links[0]->y(), title->geometry().bottom());
    EXPECT_EQ(links[1]->y(), links[0]->y() + kVideoRowPitch);
    EXPECT_EQ(links[2]->y(), links[0]->y() + 2 * kVideoRowPitch);
    EXPECT_TRUE(links[0]->text().contains(GetLangString(17001).toHtmlEscaped()));

    // Hidden: no entry is left; shown again: one set.
    ShowMainPage(w, "tsAbout");
    // Leaving the page removes every entry; coming back builds five again, not ten.
    EXPECT_TRUE(w.findChildren<QLabel *>("HelpVideoLink").isEmpty());
    ShowMainPage(w, "tsHelp");
    EXPECT_EQ(w.findChildren<QLabel *>("HelpVideoLink").size(), 5) << "one entry per pass";
    links = ShownVideoLinks(w);
    ASSERT_EQ(links.size(), 3u);

    // A click reaches the opener with the video's address.
    emit links[1]->linkActivated(GetLangString(17004));
    // The address emitted by the label reaches the opener unchanged.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(GetLangString(17004)));
    // A file address is not passed on, so the count stays at 1.
    emit links[1]->linkActivated(QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(opened.size(), 1u) << "only web addresses are opened";
    WebLinkOpener() = nullptr;
}

// VideoRows makes five passes over title and address pairs; a pass whose pair is incomplete gets
// Top -1, and each shown row lies 38 below the previous one, from 100.
TEST(MainHelpGui, EmptyVideoPairsTakeNoRow) {
    struct Case {
        const char *what;
        QMap<int, QString> texts;
        std::vector<int> tops; // per pass, -1: not shown
    };
    const QMap<int, QString> three = {{17001, "a"}, {17002, "https://a"}, {17003, "b"},
                                      {17004, "https://b"}, {17005, "c"}, {17006, "https://c"}};
    // Ids 17009 and 17010 fill the fifth pass, which shows at 214 = 100 + 3 × 38 because the
    // fourth pass is empty.
    QMap<int, QString> fifthOnly = three;
    fifthOnly.insert(17009, "e");
    fifthOnly.insert(17010, "https://e");
    // With 17004 removed the second pass is skipped and the third moves up to 138.
    QMap<int, QString> noAddress = three;
    noAddress.insert(17003, "b");
    noAddress.remove(17004);
    const Case cases[] = {
        {"three pairs", three, {100, 138, 176, -1, -1}},
        {"the fifth without the fourth", fifthOnly, {100, 138, 176, -1, 214}},
        {"a title without its address", noAddress, {100, -1, 138, -1, -1}},
        {"nothing", {}, {-1, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        // QMap::value gives an empty string for any id not in the case's map.
        const auto rows = VideoRows(100, [&](int id) { return c.texts.value(id); });
        ASSERT_EQ(rows.size(), 5) << c.what;
        for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[k].Top, c.tops[k]) << c.what << " pass " << k;
    }
}

TEST(MainHelpGui, ComponentsTextHasTheExactRows) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    QString shown;
    int picture = -1;
    // The seam captures the text and picture instead of showing a tip.
    MainTipSeam() = [&](const QString &text, int pic) {
        shown = text;
        picture = pic;
    };
    h.W().Ctl<QPushButton>("bDependencies")->click();
    MainTipSeam() = nullptr;
    EXPECT_EQ(picture, 11);
    EXPECT_EQ(shown, DependenciesText());
    // Expected start of a component row: a blank line, the mark, a space, the bold coloured name
    // and string 213.
    auto row = [](const char *name) {
        return QStringLiteral("\r\n\r\n") + ComponentRowMark() + ' ' +
               BBCodeColor(BBCodeBold(QString::fromUtf8(name)), 0x8CA413) + GetLangString(213);
    };
    const QString colon = GetLangString(213);
    // The notice with both names, the stars, the libraries' line.
    EXPECT_TRUE(shown.startsWith(GetLangStringArgs(
        10914, BBCodeColor(BBCodeBold("Quellbrook"), 0x0FA4C3),
        BBCodeColor(BBCodeBold("Quellbrook developers"), 0x0FA4C3))));
    EXPECT_TRUE(shown.contains(BBCodeColor(QStringLiteral("\r\n\r\n") + QString(46, ' ') +
                                               QStringLiteral("\u274A \u274A \u274A"),
                                           0x097FA8)));
    // Each row in order; a row holds exactly its present fields.
    int at = 0;
    // Each row is searched from where the last one was found, and ASSERT_GT enforces the order of
    // Components().
    for (const TComponent &c : Components()) {
        const int next = shown.indexOf(row(c.Name), at);
        ASSERT_GT(next, at) << c.Name;
        at = next;
    }
    EXPECT_EQ(Components().size(), 14);
    // The row mark is one of two characters.
    EXPECT_TRUE(ComponentRowMark() == QStringLiteral("\u2BA9") ||
                ComponentRowMark() == QStringLiteral("\u21B3"));
    // A row holds exactly the text between its own start and the next row's start.
    EXPECT_TRUE(shown.contains(row("crc-64-jones") + " Copyright (c) the crc-64-jones authors." +
                               row("FFmpeg")));
    EXPECT_TRUE(shown.contains(
        row("FFmpeg") + " https://ffmpeg.org " + GetLangStringArg(11951, "LGPL 2.1") + ". " +
        "https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html\r\n" + GetLangString(11952) +
        colon + "https://ffmpeg.org/download.html#get-sources" + row("libde265")));
    EXPECT_TRUE(shown.contains(row("xxHash") + " Copyright (c) the xxHash authors. " +
                               GetLangStringArg(11951, "BSD-2-Clause") +
                               ". https://opensource.org/license/bsd-2-clause" + row("zlib")));
    // Every library the program uses on this system is named with its licence.
    const struct {
        // For each library, the slice from its row to the next mark, or to the end for the last
        // row, must name its licence.
        const char *name, *licence;
    } used[] = {
        {"7Zip", "LGPL"},           {"FFmpeg", "LGPL 2.1"},
        {"libde265", "LGPL 3"},     {"libheif", "LGPL 3"},
        {"libmtp", "LGPL 2.1"},     {"libsmbclient (Samba)", "GPL 3"},
        {"libzip", "BSD-3-Clause"}, {"Qt 6", "LGPL 3"},
        {"zlib", "zlib licence"},   {"libjpeg-turbo", "IJG, BSD-3-Clause and zlib licences"}};
    for (const auto &u : used) {
        const qsizetype at = shown.indexOf(row(u.name));
        ASSERT_GE(at, 0) << u.name;
        const qsizetype end = shown.indexOf(ComponentRowMark(), at + row(u.name).size());
        EXPECT_TRUE(shown.mid(at, end < 0 ? -1 : end - at)
                        .contains(GetLangStringArg(11951, QString::fromUtf8(u.licence))))
            << u.name;
    }
}

TEST(MainHelpGui, TipStripAsksForTheFirstTipOnTheThirdEntryOnly) {
    if (BuiltThemesFolder().isEmpty()) GTEST_SKIP() << "themes not built";
    MainWindowHarness h;
    TfMain &w = h.W();
    std::vector<int> tips;
    // The hook records each requested tip index.
    MainHooks().ShowTip = [&](TfMain &, int tip) { tips.push_back(tip); };
    QWidget *strip = w.Ctl("pbTipOnStarting1");
    ASSERT_NE(strip, nullptr);
    // Five Enter events, each followed by a few passes of the event loop so queued work runs; only
    // the third asks for a tip, and none after it.
    for (int entry = 1; entry <= 5; ++entry) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(strip, &enter);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(tips.size(), entry >= 3 ? 1u : 0u) << "entry " << entry;
    }
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0], 0);
}
