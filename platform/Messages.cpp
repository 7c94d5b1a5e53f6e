#include "platform/Messages.h"
#include "platform/Sanitizers.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace platform {
namespace {

// The receivers alive. A post looks its receiver up here and queues the event under the same
// lock, so a receiver cannot finish its destruction between the look-up and the post; whatever
// is still queued when it goes is deleted by QObject's destructor, which drops the record.
struct Registry {
    std::mutex mutex;
    std::unordered_set<const MessageReceiver *> alive;
};

Registry &Receivers() {
    static Registry *registry = new Registry; // outlives static destruction, as posting threads may
    return *registry;
}

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(QEvent::Type type, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                       MessageDropFn drop)
        : QEvent(type), msg_(msg), wParam_(wParam), lParam_(lParam), drop_(std::move(drop)) {}
    ~PostedMessageEvent() override {
        if (drop_) drop_(msg_, wParam_, lParam_);
    }
    // Hands the record over to the receiver: from here on nothing is dropped.
    void Deliver(MessageReceiver *receiver) {
        drop_ = nullptr;
        receiver->Dispatch(msg_, wParam_, lParam_);
    }

private:
    uint32_t msg_;
    uintptr_t wParam_;
    intptr_t lParam_;
    MessageDropFn drop_;
};

struct PendingPost {
    MessageReceiver *receiver = nullptr;
    uint32_t msg = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    MessageDropFn drop;
    ~PendingPost() {
        if (drop) drop(msg, wParam, lParam);
    }
};

using Clock = std::chrono::steady_clock;

// Lives on the UI thread as a child of the application object: when the application goes,
// the posts still waiting are dropped with it.
class DelayedPoster : public QObject {
public:
    explicit DelayedPoster(QObject *parent) : QObject(parent) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { Fire(); });
    }

    void Add(Clock::time_point due, std::shared_ptr<PendingPost> post) {
        waiting_.emplace(due, std::move(post));
        Arm();
    }

private:
    void Arm() {
        if (waiting_.empty()) {
            timer_.stop();
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            waiting_.begin()->first - Clock::now());
        timer_.start(std::max<int64_t>(0, left.count() + 1));
    }

    void Fire() {
        const auto now = Clock::now();
        while (!waiting_.empty() && waiting_.begin()->first <= now) {
            std::shared_ptr<PendingPost> post = std::move(waiting_.begin()->second);
            waiting_.erase(waiting_.begin());
            MessageDropFn drop = std::move(post->drop);
            post->drop = nullptr;
            PostMessage(post->receiver, post->msg, post->wParam, post->lParam, std::move(drop));
        }
        Arm();
    }

    QTimer timer_;
    std::multimap<Clock::time_point, std::shared_ptr<PendingPost>> waiting_;
};

// Touched on the UI thread only.
QPointer<DelayedPoster> gDelayedPoster;
// Marks the hand-over of delayed posts through Qt's queue for the thread sanitizer.
char gDelayedHandOver;

void AddDelayed(Clock::time_point due, std::shared_ptr<PendingPost> post) {
    if (!gDelayedPoster) gDelayedPoster = new DelayedPoster(QCoreApplication::instance());
    gDelayedPoster->Add(due, std::move(post));
}

} // namespace

QEvent::Type MessageEventType(uint32_t msg) {
    if (msg < kWmUser || msg - kWmUser > uint32_t(QEvent::MaxUser - QEvent::User))
        return QEvent::None;
    return QEvent::Type(QEvent::User + int(msg - kWmUser));
}

MessageReceiver::MessageReceiver(QObject *parent) : QObject(parent) {
    Registry &reg = Receivers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.alive.insert(this);
}

MessageReceiver::~MessageReceiver() {
    Registry &reg = Receivers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.alive.erase(this);
}

bool MessageReceiver::event(QEvent *e) {
    QB_HAPPENS_AFTER(e); // the poster's writes (event and carried record) come before this
    if (auto *posted = dynamic_cast<PostedMessageEvent *>(e)) {
        posted->Deliver(this);
        return true;
    }
    return QObject::event(e);
}

MessageForwarder::MessageForwarder(Handler handler, QObject *parent)
    : MessageReceiver(parent), handler_(std::move(handler)) {}

void MessageForwarder::Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (handler_) handler_(msg, wParam, lParam);
}

bool ReceiverAlive(const MessageReceiver *receiver) {
    Registry &reg = Receivers();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return reg.alive.count(receiver) != 0;
}

bool PostMessage(MessageReceiver *receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                 MessageDropFn drop) {
    const QEvent::Type type = MessageEventType(msg);
    if (type != QEvent::None && QCoreApplication::instance()) {
        Registry &reg = Receivers();
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (reg.alive.count(receiver)) {
            auto *ev = new PostedMessageEvent(type, msg, wParam, lParam, std::move(drop));
            QB_HAPPENS_BEFORE(ev);
            QCoreApplication::postEvent(receiver, ev);
            return true;
        }
    }
    if (drop) drop(msg, wParam, lParam);
    return false;
}

bool PostMessageDelayed(MessageReceiver *receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                        uint32_t delayMs, MessageDropFn drop) {
    if (delayMs == 0) return PostMessage(receiver, msg, wParam, lParam, std::move(drop));
    QCoreApplication *app = QCoreApplication::instance();
    if (MessageEventType(msg) == QEvent::None || !app || !ReceiverAlive(receiver)) {
        if (drop) drop(msg, wParam, lParam);
        return false;
    }
    auto post = std::make_shared<PendingPost>();
    post->receiver = receiver;
    post->msg = msg;
    post->wParam = wParam;
    post->lParam = lParam;
    post->drop = std::move(drop);
    const auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    if (QThread::currentThread() == app->thread()) {
        AddDelayed(due, std::move(post));
    } else {
        // The hop to the UI thread owns the post until it runs; if the application goes first,
        // the queued call is deleted and the post dropped with it.
        QB_HAPPENS_BEFORE(&gDelayedHandOver);
        QMetaObject::invokeMethod(
            app,
            [due, post] {
                QB_HAPPENS_AFTER(&gDelayedHandOver);
                AddDelayed(due, post);
            },
            Qt::QueuedConnection);
    }
    return true;
}

} // namespace platform
