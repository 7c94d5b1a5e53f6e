// Window messages between threads and windows. A receiver is a QObject with a dispatch method;
// posting message N (0x400 and up, the WM_USER range) with its two parameters queues a custom
// QEvent of type QEvent::User + (N - 0x400) to it, delivered on the receiver's thread.
//
// A message may carry a record (a pointer in a parameter) together with a drop function. The
// drop function frees the record whenever the message is not delivered: the receiver is gone
// before or after the post, or the program closes first. Once Dispatch is called the record
// belongs to the receiver.
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdint>
#include <functional>

namespace platform {

constexpr uint32_t kWmUser = 0x400;

// Frees what a message carries when it cannot be delivered.
using MessageDropFn = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// The QEvent type of message msg; QEvent::None when msg lies outside the posted range
// (below 0x400 or beyond QEvent::MaxUser).
QEvent::Type MessageEventType(uint32_t msg);

class MessageReceiver : public QObject {
    Q_OBJECT
public:
    explicit MessageReceiver(QObject *parent = nullptr);
    ~MessageReceiver() override;

    // Handles one delivered message on the receiver's thread.
    virtual void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;

protected:
    bool event(QEvent *e) override;
};

// A receiver that hands its messages to a function: a window keeps one as its child and gives
// its address to the code that posts to the window.
class MessageForwarder : public MessageReceiver {
    Q_OBJECT
public:
    using Handler = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
    explicit MessageForwarder(Handler handler, QObject *parent = nullptr);
    void Dispatch(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;

private:
    Handler handler_;
};

// Posts msg to receiver from any thread and returns at once. The receiver pointer may be stale:
// it is only compared with the receivers alive, never followed unless alive. Returns false when
// the message cannot be queued (receiver gone, message out of range, no application object);
// drop has then already been called.
bool PostMessage(MessageReceiver *receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                 MessageDropFn drop = nullptr);

// Posts msg after delayMs milliseconds (the delay runs on the UI thread's timers; 0 posts at
// once). The receiver is looked up when the delay ends. Returns false when nothing was queued
// (drop called).
bool PostMessageDelayed(MessageReceiver *receiver, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                        uint32_t delayMs, MessageDropFn drop = nullptr);

// True while receiver is alive.
bool ReceiverAlive(const MessageReceiver *receiver);

} // namespace platform
