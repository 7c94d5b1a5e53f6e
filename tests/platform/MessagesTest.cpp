#include "platform/Messages.h"
#include "platform/Thread.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>
#include <vector>

using platform::MessageReceiver;
using platform::PostMessage;
using platform::PostMessageDelayed;

namespace {

using qbtest::PumpUntil;

using Msg = std::tuple<uint32_t, uintptr_t, intptr_t>;

// Records what it receives; a record carried in lParam is a heap int that it frees.
class Recorder : public MessageReceiver {
public:
    using MessageReceiver::MessageReceiver;
    std::vector<Msg> got;
    std::vector<QEvent::Type> types;
    std::atomic<int> count{0};
    bool ownsRecords = false;
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
        got.emplace_back(msg, wParam, lParam);
        if (ownsRecords) delete reinterpret_cast<int *>(lParam);
        ++count;
    }

protected:
    bool event(QEvent *e) override {
        const bool handled = MessageReceiver::event(e);
        if (e->type() >= QEvent::User) types.push_back(e->type());
        return handled;
    }
};

std::atomic<int> gDropped{0};
void DropRecord(uint32_t, uintptr_t, intptr_t lParam) {
    delete reinterpret_cast<int *>(lParam);
    ++gDropped;
}

intptr_t NewRecord(int value) {
    return reinterpret_cast<intptr_t>(new int(value));
}

} // namespace

TEST(Messages, MessageNumbersMapToUserEventTypes) {
    struct Case {
        uint32_t msg;
        QEvent::Type type;
    };
    const Case cases[] = {
        {0x3FF, QEvent::None},
        {0x400, QEvent::User},
        {0x430, QEvent::Type(QEvent::User + 0x30)},
        {0x400 + (QEvent::MaxUser - QEvent::User), QEvent::MaxUser},
        {0x400 + (QEvent::MaxUser - QEvent::User) + 1, QEvent::None},
        {0xFFFFFFFF, QEvent::None},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::MessageEventType(c.msg), c.type) << std::hex << c.msg;
}

TEST(Messages, PostedMessagesArriveInOrderWithTheirParameters) {
    Recorder r;
    EXPECT_TRUE(PostMessage(&r, 0x430, 7, -3));
    EXPECT_TRUE(PostMessage(&r, 0x411, uintptr_t(-1), 0x7FFFFFFFFFFFLL));
    EXPECT_TRUE(r.got.empty()) << "posting never delivers at once";
    ASSERT_TRUE(PumpUntil([&] { return r.got.size() == 2; }));
    EXPECT_EQ(r.got[0], Msg(0x430, 7, -3));
    EXPECT_EQ(r.got[1], Msg(0x411, uintptr_t(-1), 0x7FFFFFFFFFFFLL));
    EXPECT_EQ(r.types, (std::vector<QEvent::Type>{QEvent::Type(QEvent::User + 0x30),
                                                  QEvent::Type(QEvent::User + 0x11)}));
}

TEST(Messages, RecordsThatCannotBeDeliveredAreDroppedOnce) {
    gDropped = 0;
    // Receiver gone before the post.
    auto *gone = new Recorder;
    delete gone;
    EXPECT_FALSE(PostMessage(gone, 0x430, 0, NewRecord(1), DropRecord));
    EXPECT_EQ(gDropped, 1);
    // Message out of range.
    Recorder alive;
    alive.ownsRecords = true;
    EXPECT_FALSE(PostMessage(&alive, 0x10, 0, NewRecord(2), DropRecord));
    EXPECT_EQ(gDropped, 2);
    // Receiver destroyed with the message still queued.
    auto *leaving = new Recorder;
    EXPECT_TRUE(PostMessage(leaving, 0x430, 0, NewRecord(3), DropRecord));
    EXPECT_TRUE(PostMessage(leaving, 0x430, 0, NewRecord(4), DropRecord));
    delete leaving;
    EXPECT_EQ(gDropped, 4);
    // Delivered records belong to the receiver and are not dropped.
    EXPECT_TRUE(PostMessage(&alive, 0x430, 0, NewRecord(5), DropRecord));
    ASSERT_TRUE(PumpUntil([&] { return alive.count == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gDropped, 4);
}

TEST(Messages, DelayedPostsArriveAfterTheirDelayInDueOrder) {
    Recorder r;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PostMessageDelayed(&r, 0x431, 2, 0, 60));
    EXPECT_TRUE(PostMessageDelayed(&r, 0x430, 1, 0, 20));
    ASSERT_TRUE(PumpUntil([&] { return r.got.size() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_EQ(r.got[0], Msg(0x430, 1, 0));
    EXPECT_EQ(r.got[1], Msg(0x431, 2, 0));
}

TEST(Messages, DelayedPostToAReceiverThatGoesIsDropped) {
    gDropped = 0;
    auto *r = new Recorder;
    EXPECT_TRUE(PostMessageDelayed(r, 0x430, 0, NewRecord(1), 10, DropRecord));
    delete r;
    ASSERT_TRUE(PumpUntil([] { return gDropped == 1; }));

    // Still waiting when the program closes: dropped with the application object (the leak
    // check of the sanitizer build sees the record otherwise).
    auto *lasting = new Recorder(QCoreApplication::instance());
    lasting->ownsRecords = true;
    EXPECT_TRUE(PostMessageDelayed(lasting, 0x430, 0, NewRecord(2), 3600 * 1000, DropRecord));
    EXPECT_TRUE(PostMessage(lasting, 0x431, 0, NewRecord(3), DropRecord));
}

TEST(MessagesThreaded, PostsFromWorkersWhileTheReceiverGoesLoseNoRecord) {
    gDropped = 0;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    auto *r = new Recorder;
    r->ownsRecords = true;
    std::atomic<int> queued{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (PostMessage(r, 0x430, uintptr_t(t), NewRecord(i), DropRecord)) ++queued;
                if (i % 500 == 0 &&
                    PostMessageDelayed(r, 0x431, uintptr_t(t), NewRecord(i), 1, DropRecord))
                    ++queued;
            }
        });
    // Take some, then let the receiver go while the workers still post to it.
    ASSERT_TRUE(PumpUntil([&] { return r->count >= 100; }));
    const int delivered = r->count;
    delete r;
    for (auto &p : posters) p.join();
    // Every record was either delivered (and freed by the receiver) or dropped exactly once;
    // delayed posts still waiting are dropped when their time comes.
    const int total = kThreads * kEach + kThreads * (kEach / 500);
    ASSERT_TRUE(PumpUntil([&] { return delivered + gDropped.load() >= total; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered + gDropped.load(), total);
    // Delivered records are immediate and delayed posts that were accepted.
    EXPECT_GE(queued.load(), delivered);
}
