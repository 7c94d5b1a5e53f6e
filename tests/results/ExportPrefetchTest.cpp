// A large export reads the files' times ahead on several threads: what it writes is byte for
// byte what the plain one-by-one reading gives, also for a file gone since the scan (its times
// left empty) and for items not marked (not written, not read).
#include "results/Export.h"

#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "support/FixtureScan.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace exportprefetch {

TEST(ExportPrefetch, ALargeExportWritesWhatTheOneByOneReadingGives) {
    qbtest::TempDir dir;
    qbtest::FixtureCards cards;
    QByteArray json = R"({"pools": [{"slot": 0, "groups": [)";
    for (int g = 0; g < 200; ++g)
        json += QStringLiteral(R"(%1{"items": [{"path": "a%2/f", "size": 20, "mtime": %3, "marked": true},
                                              {"path": "b%2/f", "size": 20, "mtime": %4, "marked": %5}]})")
                    .arg(g ? "," : "")
                    .arg(g % 37)
                    .arg(1600000000 + g * 86413)
                    .arg(1500000000 + g * 3607)
                    .arg(g % 5 ? "true" : "false")
                    .toUtf8();
    json += "]}]}";
    // Folders shared by several groups: the same name twice in one folder is one file.
    QString error;
    auto f = qbtest::FixtureScan::Load(dir.path(), json, &error);
    ASSERT_TRUE(f) << error.toStdString();
    ASSERT_TRUE(QFile::remove(f->Items()[3]->FullPath()));
    TExportSettings settings;
    for (eExportFormat format : {eExportFormat::JSON, eExportFormat::CSV, eExportFormat::XML,
                                 eExportFormat::HTML}) {
        SCOPED_TRACE(int(format));
        const QString out = dir.file(QStringLiteral("out%1").arg(int(format)));
        const TExportResult r = ExportGroups(format, out, f->Groups(), settings);
        ASSERT_TRUE(r.Ok());
        EXPECT_EQ(r.ItemsWritten, 200 + 160);
        EXPECT_EQ(qbtest::ReadFile(out), ExportText(format, f->Groups(), settings));
    }
}

} // namespace exportprefetch
