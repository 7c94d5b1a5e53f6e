// The identification window of a media search sends each file to the pool of its extension's
// kind (pictures 1, videos 2, sounds 3); files of other kinds and kinds the search leaves out go
// to no pool.
#include "mainwindow/PrepareGroopPool.h"

#include "filetypes/IdCards.h"
#include "support/Sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

// Keeps the pool kind each file name reaches. The mutex guards the map because AddFile is called
// from identification threads.
class KindRecorder : public IdentificationOwner {
public:
    void AddFile(int32_t kind, int32_t, const identify::FoundFile &file) override {
        std::lock_guard<std::mutex> g(mutex);
        kinds[file.Name] = kind;
    }
    void IdentificationEnded(int32_t, int32_t) override { ended = true; }
    void DeleteScan() override {}
    void AddPauseTime(uint64_t) override {}
    std::mutex mutex;
    QMap<QString, int32_t> kinds;
    bool ended = false;
};

TEST(PrepareGroopPoolKindsGui, AMediaSearchSendsEachFileToThePoolOfItsKind) {
    std::unique_ptr<TExtIdCards> cards;
    // Installs an extension table only when none is set, so a table the test program already holds
    // stays in place.
    if (!gExtIdCards) {
        cards = std::make_unique<TExtIdCards>();
        gExtIdCards = cards.get();
    }
    qbtest::Sandbox box;
    for (const char *name : {"a.jpg", "b.png", "c.mp4", "d.mkv", "e.mp3", "f.flac", "g.txt"}) {
        QFile f(box.file(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes each: with the minimum sizes at 0 and the maximum at UINT64_MAX, no size
        // filter drops a file.
        f.write(QByteArray(4096, 'x'));
    }
    KindRecorder side;
    identify::IdentifyParams params;
    // CriteriaMode 1 makes the search a media search. Index 0 is turned off and indices 1 to 3
    // follow the kinds, so pictures and videos are on and sounds are off.
    params.CriteriaMode = 1;
    params.KindEnabled[0] = false;
    params.KindEnabled[1] = params.KindEnabled[2] = true;
    params.KindEnabled[3] = false; // sounds left out of this search
    params.FilterFileSizeMax = UINT64_MAX;
    params.ImageFileSizeMin = params.VideoFileSizeMin = params.AudioFileSizeMin = 0;
    auto dialog = std::make_unique<TfPrepareGroopPool>(
        nullptr, &side, params, std::vector<identify::ScanPath>{{box.work(), true}},
        QStringList(), 1, nullptr, 3);
    ASSERT_FALSE(dialog->StartIdentification());
    QElapsedTimer t;
    t.start();
    while (!side.ended && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    ASSERT_TRUE(side.ended);
    dialog.reset();
    // The mp3 and flac files are missing because kind 3 is off, and g.txt because it has no media
    // kind.
    const QMap<QString, int32_t> expected{{"a.jpg", 1}, {"b.png", 1}, {"c.mp4", 2}, {"d.mkv", 2}};
    EXPECT_EQ(side.kinds, expected);
    // Clears the global before cards frees the table at scope end, so gExtIdCards never points to
    // a freed table.
    if (cards) gExtIdCards = nullptr;
}

} // namespace
