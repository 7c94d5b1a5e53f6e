// The first activation's requests against a loopback test server: the install statistics only at
// the third start and only while a server address is set and contact is allowed; a newer version
// announced once.
#include "mainwindow/Activation.h"

#include "settings/GlobalSettings.h"
#include "startup/Http.h"
#include "startup/Quellbrook.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace activation;

namespace {

// An HTTP server on 127.0.0.1 (ephemeral port) on its own thread; records each request line.
class LoopbackServer {
public:
    // Blocks until the server thread has bound its port; port can be a local because get() waits
    // until the thread has called set_value.
    explicit LoopbackServer(QByteArray body) : body_(std::move(body)) {
        std::promise<quint16> port;
        auto ready = port.get_future();
        thread_ = std::thread([this, &port] { Run(port); });
        port_ = ready.get();
    }
    ~LoopbackServer() {
        // Run checks stop_ between 20 ms waits for a connection, so join returns soon after any
        // connection being served is done.
        stop_ = true;
        thread_.join();
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QList<QByteArray> Lines() const {
        std::lock_guard lock(lock_);
        return lines_;
    }

private:
    // Serves one connection at a time: reads until the blank line that ends the headers or 5 s
    // without data, records the request line, answers with the fixed body and Connection: close,
    // then waits for the write to drain and the socket to close.
    void Run(std::promise<quint16> &port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        while (!stop_) {
            if (!server.waitForNewConnection(20)) continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            QByteArray head;
            while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(5000)) head += socket->readAll();
            {
                std::lock_guard lock(lock_);
                // Only the text before the first CRLF, the request line, is kept; Count matches
                // paths against it.
                lines_.append(head.left(head.indexOf("\r\n")));
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                          QByteArray::number(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_);
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
            }
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState) socket->waitForDisconnected(1000);
        }
    }
    QByteArray body_;
    std::thread thread_;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    QList<QByteArray> lines_;
};

// A page whose status tag holds the accepted value and whose data tag holds data encoded by THttp.
QByteArray Answer(const QString &data) {
    return (QStringLiteral("<html>") + THttp::StatusTag() + THttp::AcceptedValue() +
            QStringLiteral("</qbstatus>") + THttp::DataTag() + THttp::EncodeValue(data.toUtf8(), "", false) +
            QStringLiteral("</qbdata></html>"))
        .toUtf8();
}

// Short timeouts keep a failing request from stalling the test.
THttpSettings Fast() {
    THttpSettings s;
    s.ConnectTimeoutMs = 2000;
    s.TotalTimeoutMs = 5000;
    return s;
}

// Counts request lines containing the path without its query; with no '?' indexOf gives -1, and
// left(-1) keeps the whole path.
int Count(const QList<QByteArray> &lines, const QString &path) {
    int n = 0;
    for (const QByteArray &l : lines)
        if (l.contains(path.left(path.indexOf('?')).toUtf8())) ++n;
    return n;
}

TEST(ActivationThreaded, StatisticsOnlyAtTheThirdStartAndOnlyToASetServer) {
    LoopbackServer server(Answer(""));
    // With contact allowed, starts 1 to 5 should send exactly one statistics request.
    GlobalSettings.AS2S = 1;
    {
        THttp http(server.Base());
        http.SetSettings(Fast());
        // The global client is swapped for one aimed at the loopback server and restored before
        // this block's client is destroyed.
        THttp *saved = gHttp;
        gHttp = &http;
        for (int start = 1; start <= 5; ++start) {
            GlobalSettings.NumStarts = start;
            StatNewQbkInstall(false);
        }
        EXPECT_EQ(Count(server.Lines(), StatisticsPath()), 1);
        // Contact not allowed: nothing, even at the third start.
        GlobalSettings.AS2S = 0;
        GlobalSettings.NumStarts = 3;
        StatNewQbkInstall(false);
        EXPECT_EQ(Count(server.Lines(), StatisticsPath()), 1);
        gHttp = saved;
    }
    // No server address: nothing leaves the program.
    GlobalSettings.AS2S = 1;
    // A client with an empty base address; the loopback server must still have seen only the one
    // earlier request.
    THttp none{QString()};
    none.SetSettings(Fast());
    THttp *saved = gHttp;
    gHttp = &none;
    StatNewQbkInstall(false);
    gHttp = saved;
    EXPECT_EQ(server.Lines().size(), 1);
}

TEST(ActivationThreaded, ANewerVersionIsAnnouncedOnce) {
    LoopbackServer server(Answer("<a>1</a><v>13.010</v>"));
    THttp http(server.Base());
    http.SetSettings(Fast());
    THttp *saved = gHttp;
    gHttp = &http;
    QStringList shown;
    auto savedDialog = NewVersionDialog();
    // NewVersionDialog gives a replaceable callback; shown collects the versions offered, and the
    // old callback is put back at the end.
    NewVersionDialog() = [&](const QString &v) { shown << v; };
    GlobalSettings.AS2S = 1;
    GlobalSettings.Misc.LastCheckUpdateVersion = QString();
    GlobalSettings.Misc.LastCheckUpdate = 0;
    int64_t now = 2000000000;
    // Second start: no check at all.
    GlobalSettings.NumStarts = 2;
    CheckNewVersion(false, true, now);
    EXPECT_EQ(server.Lines().size(), 0);
    GlobalSettings.NumStarts = 7;
    // At the seventh start the check runs and the announced 13.010 is shown once.
    CheckNewVersion(false, true, now);
    EXPECT_EQ(shown, QStringList({"13.010"}));
    // Within five days: not asked again; later: asked, but the same version is not shown again.
    CheckNewVersion(false, true, now + 3600);
    EXPECT_EQ(server.Lines().size(), 1);
    // 432,001 s is one second more than five days (5 x 86,400 s), so a new request goes out; the
    // unchanged version is not shown again.
    CheckNewVersion(false, true, now + 432001);
    EXPECT_EQ(server.Lines().size(), 2);
    EXPECT_EQ(shown, QStringList({"13.010"}));
    // The check box off: no request.
    CheckNewVersion(false, false, now + 2 * 432001);
    EXPECT_EQ(server.Lines().size(), 2);
    NewVersionDialog() = savedDialog;
    gHttp = saved;
}

} // namespace
