// The links of the help and About pages reach the opener only for web addresses.
#include "MainWindowHarness.h"

#include <QLabel>
#include <QUrl>

#include <gtest/gtest.h>

using qbtest::MainWindowHarness;

TEST(MainLinksGui, LinkClicksReachTheOpenerOnlyForWebAddresses) {
    MainWindowHarness h;
    std::vector<QUrl> opened;
    // Records each URL handed to the opener.
    WebLinkOpener() = [&](const QUrl &url) { opened.push_back(url); };
    const struct {
        QString link;
        bool opens;
    } cases[] = {
        {"https://example.org/help?ot=qbk", true},
        {"http://example.org/", true},
        {"HTTPS://example.org/x", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.org", false},
        {"ftp://example.org/", false},
        {"https://", false},
        {"", false},
    };
    for (const char *label : {"llHelpUserGuide", "llBestPractices", "llBlabla"}) {
        auto *l = h.W().Ctl<QLabel>(label);
        ASSERT_TRUE(l) << label;
        // The label must pass its links to the program's handler instead of opening them itself.
        EXPECT_FALSE(l->openExternalLinks()) << label << " must not open links by itself";
        for (const auto &c : cases) {
            opened.clear();
            // Emitting the signal stands for a click on the link.
            emit l->linkActivated(c.link);
            ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << label << " " << c.link.toStdString();
            if (c.opens) {
                EXPECT_EQ(opened[0], QUrl(c.link));
            }
        }
    }
    // The user's guide link is a web address of the program's site.
    const QString text = h.W().Ctl<QLabel>("llHelpUserGuide")->text();
    EXPECT_TRUE(text.contains("href=\"http")) << text.toStdString();
    // Cleared because the lambda captures the local opened vector.
    WebLinkOpener() = nullptr;
}
