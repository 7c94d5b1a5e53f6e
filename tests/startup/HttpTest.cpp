/*
 * Tests the THttp client against a real TCP server on the loopback address. TLoopbackServer runs
 * on its own thread, records each request head under a mutex and answers with whatever the test's
 * responder builds, usually a page made by Tagged. Target pulls the request target out of a
 * recorded head, so tests can compare it with what BuildQuery produces. Each test sets short
 * timeouts with FastSettings, adds parameters, calls Send, then checks the result code, the
 * decoded answer and what the server received. Tests that check logging create gLogs on a
 * temporary folder and read the log back with LogDescriptions before deleting it.
 */
#include "startup/Http.h"

#include "core/LogReader.h"
#include "core/Logs.h"
#include "core/TextConv.h"
#include "settings/GlobalSettings.h"
#include "support/TestEnv.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An HTTP server on 127.0.0.1 with an ephemeral port, served by its own thread. It records each
// request's head and answers with what the test's responder returns; a silent server accepts
// connections and never answers.
class TLoopbackServer {
public:
    // What the responder returns for one request: the status code and the body, which is sent as
    // text/plain with a matching Content-Length.
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
    };
    using TResponder = std::function<TAnswer(const QByteArray &head)>;

    // The constructor blocks until the server thread is listening, so Port() and Base() are valid
    // as soon as it returns. A silent server needs no responder, because Responder is never called
    // in that mode.
    explicit TLoopbackServer(TResponder responder, bool silent = false)
        : Responder(std::move(responder)), Silent(silent) {
        std::promise<quint16> port;
        auto ready = port.get_future();
        // The thread captures port by reference. This holds only because the constructor waits on
        // ready.get(), so the promise outlives its single use inside Run.
        Thread = std::thread([this, &port] { Run(port); });
        Port_ = ready.get();
    }
    // Run checks Stop between accepts, at most every 20 ms. A request already in progress can
    // still hold join for up to its 5-second read and write waits.
    ~TLoopbackServer() {
        Stop = true;
        Thread.join();
    }
    quint16 Port() const { return Port_; }
    // The base address has no trailing path; THttp adds its own path prefix, which the tests show
    // as /qbsrv/.
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port_); }
    // Read from the test thread while the server thread counts, hence the atomic. Silent
    // connections are counted too.
    int Connections() const { return ConnectionCount.load(); }
    QList<QByteArray> Heads() const {
        std::lock_guard lock(Lock);
        return Heads_;
    }

private:
    // Runs entirely on the server thread: QTcpServer and its sockets are created and used only
    // here, and each client is served to completion before the next is accepted.
    void Run(std::promise<quint16> &port) {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port.set_value(server.serverPort());
        std::vector<std::unique_ptr<QTcpSocket>> held;
        while (!Stop) {
            // The short wait keeps the loop checking Stop, so the destructor is not blocked by an
            // idle server.
            if (!server.waitForNewConnection(20)) continue;
            std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
            ++ConnectionCount;
            if (Silent) {
                // Held sockets stay open without an answer until Run returns, so the client runs
                // into its own time-out rather than a closed connection.
                held.push_back(std::move(socket));
                continue;
            }
            QByteArray head;
            // Reads only up to the blank line that ends the head, or until 5 seconds pass with no
            // data. A request body is never read.
            while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(5000))
                head += socket->readAll();
            {
                std::lock_guard lock(Lock);
                Heads_.append(head);
            }
            // The responder is called after the head is stored, so a test reading Heads()
            // afterwards also sees the request that produced the answer.
            const TAnswer answer = Responder(head);
            // Connection: close and an exact Content-Length let the client tell where the body
            // ends. The reason phrase "X" is arbitrary.
            socket->write("HTTP/1.1 " + QByteArray::number(answer.Status) +
                          " X\r\nContent-Type: text/plain\r\n" +
                          "Content-Length: " + QByteArray::number(answer.Body.size()) +
                          "\r\nConnection: close\r\n\r\n" + answer.Body);
            // Flushes the whole answer before disconnecting; closing first could cut off large
            // bodies, such as the oversized answer test's.
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(5000)) {
            }
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(1000);
        }
    }

    TResponder Responder;
    const bool Silent;
    std::thread Thread;
    quint16 Port_ = 0;
    std::atomic<bool> Stop{false};
    std::atomic<int> ConnectionCount{0};
    // Guards Heads_ between the server thread, which appends, and test threads, which copy. It is
    // mutable so the const Heads() can lock it.
    mutable std::mutex Lock;
    QList<QByteArray> Heads_;
};

// Builds the answer page THttp parses: a status element and, unless withData is false, a data
// element. Leaving the data element out is how the "no data element" case is produced.
QByteArray Tagged(const QString &status, const QString &data, bool withData = true) {
    QString body =
        QStringLiteral("<html>") + THttp::StatusTag() + status + QStringLiteral("</qbstatus>");
    if (withData) body += THttp::DataTag() + data + QStringLiteral("</qbdata>");
    return (body + QStringLiteral("</html>")).toUtf8();
}

// The path and query of a request head's first line.
QByteArray Target(const QByteArray &head) {
    // For "GET /qbsrv/next HTTP/1.1" this gives "/qbsrv/next". Through a proxy it gives the
    // absolute address instead. value(1) yields an empty array when the head has no space, such as
    // for a head never received.
    return head.split(' ').value(1);
}

// Short time-outs keep a failing request from stalling the suite; the dead-server test uses even
// shorter ones.
THttpSettings FastSettings() {
    THttpSettings s;
    s.ConnectTimeoutMs = 2000;
    s.TotalTimeoutMs = 5000;
    return s;
}

// Collects the Desc line of every log record, in order. A record without one contributes an empty
// string, so callers check with contains or count.
QStringList LogDescriptions(const QString &folder) {
    QByteArray bytes;
    QString error;
    EXPECT_TRUE(ReadLogBytes(folder + QStringLiteral("/Logs.dat"), bytes, error));
    QStringList list;
    static const QRegularExpression desc(QStringLiteral("\r\nDesc: ([^\r\n]*)\r\n"));
    for (const TLogRecordText &r : ParseLog(bytes).Records)
        list.append(desc.match(r.Text).captured(1));
    return list;
}

} // namespace

// Unpacked parameters become &P<index>= followed by URL-safe Base64 without padding: "abc" gives
// "YWJj", and "ab" gives "YWI" once the "=" is dropped. An empty list gives an empty query.
TEST(Http, QueryTextCodesEachParameter) {
    struct Case {
        QStringList Params;
        QByteArray Key;
        bool Packed;
        QString Query;
    };
    const Case cases[] = {
        {{}, "", false, ""},
        {{"abc"}, "", false, "&P0=YWJj"},
        {{"abc", "ab"}, "", false, "&P0=YWJj&P1=YWI"},
        // 0xFB 0xEF 0xFF encodes to "++//" in standard Base64: URL-safe turns it into "--__".
        {{QString::fromLatin1("x")}, QByteArray("\x83", 1), false, "&P0=-w"},
        // a key longer than the parameter uses only its first bytes: 'a'^1, 'b'^2, 'c'^3
        {{"abc"}, "\x01\x02\x03\x04\x05\x06", false, "&P0=YGBg"},
    };
    // In the key case, 'a'^1, 'b'^2 and 'c'^3 all give 0x60, and three 0x60 bytes encode to
    // "YGBg".
    for (const Case &c : cases)
        EXPECT_EQ(THttp::BuildQuery(c.Params, c.Key, c.Packed), c.Query)
            << c.Params.join(',').toStdString();

    // Packed output is compressed, so it cannot be compared literally. The test checks the &PZ
    // form and then round-trips the second value with the same key.
    const QString packed = THttp::BuildQuery({"first", "second"}, "key", true);
    const QRegularExpression form(QStringLiteral("^&PZ0=([A-Za-z0-9_-]+)&PZ1=([A-Za-z0-9_-]+)$"));
    const QRegularExpressionMatch m = form.match(packed);
    ASSERT_TRUE(m.hasMatch()) << packed.toStdString();
    QByteArray out;
    ASSERT_TRUE(THttp::DecodeValue(m.captured(2), "key", true, out));
    EXPECT_EQ(out, "second");
}

// Each failing decode returns false and leaves out empty, so a caller never sees a half-decoded
// value.
TEST(Http, DecodingRefusesBadDataWithoutThrowing) {
    QByteArray out;
    EXPECT_TRUE(THttp::DecodeValue(QString(), "k", true, out)); // empty packed value: empty result
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(THttp::DecodeValue(QStringLiteral("not*base64"), "", false, out));
    // "AAAA" is valid Base64 for three zero bytes, so the refusal here comes from unpacking, not
    // from Base64.
    EXPECT_FALSE(THttp::DecodeValue(QStringLiteral("AAAA"), "", true, out)); // not a zlib stream
    EXPECT_TRUE(out.isEmpty());
    // A packed value that would unpack beyond the limit is refused, not allocated.
    const QString bomb = THttp::EncodeValue(QByteArray(THttp::kMaxValueBytes + 1, 'a'), "", true);
    EXPECT_FALSE(THttp::DecodeValue(bomb, "", true, out));
    EXPECT_TRUE(out.isEmpty());
}

// Runs the same exchange once unpacked and once packed; the key and packing chosen for Send must
// match how the server encoded its data element.
TEST(Http, AcceptedAnswerIsDecodedAndRequestCarriesTheQuery) {
    const QByteArray key = "k3y";
    for (const bool packed : {false, true}) {
        TLoopbackServer server([&](const QByteArray &) {
            const QString data = THttp::EncodeValue("<v>13.004</v><d>2026-12-01</d>", key, packed);
            return TLoopbackServer::TAnswer{200, Tagged(THttp::AcceptedValue(), data)};
        });
        THttp http(server.Base());
        http.SetSettings(FastSettings());
        http.AddParam(QStringLiteral("abc"));
        http.AddParam(QStringLiteral("second"));
        // httpAccepted requires the accepted status and a data element that decodes with the same
        // key and packing.
        ASSERT_EQ(http.Send(QStringLiteral("check.php?ot=qbk"), key, packed), httpAccepted);
        // GetAnswerValue returns the text after the given opening tag in the decoded data, or the
        // default when the tag is absent, as the missing case shows.
        EXPECT_EQ(http.GetAnswerValue(QStringLiteral("<v>"), QStringLiteral("none")),
                  QStringLiteral("13.004"));
        EXPECT_EQ(http.GetAnswerValue(QStringLiteral("<d>"), QString()),
                  QStringLiteral("2026-12-01"));
        EXPECT_EQ(http.GetAnswerValue(QStringLiteral("<missing>"), QStringLiteral("dflt")),
                  QStringLiteral("dflt"));

        ASSERT_EQ(server.Heads().size(), 1);
        const QByteArray head = server.Heads().first();
        // The request target is "/qbsrv/" plus the path passed to Send, followed directly by the
        // encoded parameters.
        const QByteArray expected = "/qbsrv/check.php?ot=qbk" +
                                    THttp::BuildQuery({"abc", "second"}, key, packed).toLatin1();
        EXPECT_EQ(Target(head), expected);
        EXPECT_TRUE(Target(head).contains(packed ? "&PZ0=" : "&P0=")) << head.toStdString();
        EXPECT_TRUE(head.contains("User-Agent: " + THttp::UserAgent().toLatin1()));
        // LastUrl is the server base followed by the full target, so it can be logged or compared
        // with what the server received.
        EXPECT_EQ(http.LastUrl(), server.Base() + QString::fromLatin1(expected));

        // The parameters went with the request: the next one has none.
        ASSERT_EQ(http.Send(QStringLiteral("next"), key, packed), httpAccepted);
        // Send consumes the parameters added before it, so this request carries only its path.
        EXPECT_EQ(Target(server.Heads().last()), QByteArray("/qbsrv/next"));
    }
}

// Every case reaches the server and receives an answer, so the result is httpRefused rather than
// httpFailed, and no value from the rejected answer is kept.
TEST(Http, RefusedOrMalformedAnswersGiveTwoAndNoValue) {
    struct Case {
        const char *Name;
        TLoopbackServer::TAnswer Answer;
    };
    const Case cases[] = {
        {"status not accepted", {200, Tagged(QStringLiteral("DENIED"), QStringLiteral("YWJj"))}},
        {"no data element", {200, Tagged(THttp::AcceptedValue(), QString(), false)}},
        {"no status element", {200, "<html>nothing here</html>"}},
        {"error page", {500, "<html>Internal error</html>"}},
        {"data not decodable", {200, Tagged(THttp::AcceptedValue(), QStringLiteral("@@@@"))}},
        {"packed data not a zlib stream",
         {200, Tagged(THttp::AcceptedValue(), QStringLiteral("AAAAAAAA"))}},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh server and client, so no answer or parameter carries over from
        // the previous case.
        TLoopbackServer server([&](const QByteArray &) { return c.Answer; });
        THttp http(server.Base());
        http.SetSettings(FastSettings());
        http.AddParam(QStringLiteral("crash data"));
        EXPECT_EQ(http.Send(QStringLiteral("report"), "", true), httpRefused) << c.Name;
        EXPECT_TRUE(http.LastValue().isEmpty()) << c.Name;
        EXPECT_EQ(http.GetAnswerValue(QStringLiteral("<v>"), QStringLiteral("dflt")),
                  QStringLiteral("dflt"));
    }
}

TEST(Http, NothingIsSentWhenSwitchedOffOrWithoutAddress) {
    qbtest::TempDir logDir;
    // A live gLogs is needed because the test checks the log lines Send writes.
    gLogs = new TLogs(2, false, logDir.path());
    TLoopbackServer server([](const QByteArray &) {
        return TLoopbackServer::TAnswer{200, Tagged("DENIED", "")};
    });
    {
        THttp http(server.Base());
        THttpSettings off = FastSettings();
        // With S2S set to 0, Send reports success without connecting and leaves LastValue and
        // LastUrl empty.
        off.S2S = 0;
        http.SetSettings(off);
        http.AddParam(QStringLiteral("abc"));
        EXPECT_EQ(http.Send(QStringLiteral("report"), "key", true), httpAccepted);
        EXPECT_TRUE(http.LastValue().isEmpty());
        EXPECT_TRUE(http.LastUrl().isEmpty());
    }
    {
        // An empty base address fails at once with no connection. The parameter added before it is
        // dropped along with the request.
        THttp http{QString()};
        http.SetSettings(FastSettings());
        http.AddParam(QStringLiteral("abc"));
        EXPECT_EQ(http.Send(QStringLiteral("report"), "key", false), httpFailed);
        // The parameters were dropped with the request that could not be sent.
        THttp other(server.Base());
        other.SetSettings(FastSettings());
        // The DENIED status makes this request httpRefused; its target carries no parameters.
        EXPECT_EQ(other.Send(QStringLiteral("p"), "", false), httpRefused);
        EXPECT_EQ(Target(server.Heads().value(0)), QByteArray("/qbsrv/p"));
    }
    EXPECT_EQ(server.Connections(), 1); // only the last request reached it
    // The log is read before gLogs is deleted.
    const QStringList descriptions = LogDescriptions(logDir.path());
    delete gLogs;
    EXPECT_TRUE(descriptions.contains(QStringLiteral("Http Send blocked for debugging!")));
    EXPECT_TRUE(
        descriptions.contains(QStringLiteral("Http Send skipped: no server address is set")));
    EXPECT_TRUE(descriptions.contains(QStringLiteral("Http request")));
    EXPECT_TRUE(descriptions.contains(QStringLiteral("Http answer refused!")));
}

// Covers three ways of getting no answer: a connection that is never answered, a port nobody
// listens on, and an address that is not a URL. Each must give httpFailed.
TEST(Http, DeadOrMissingServerFailsWithinTheTimeOut) {
    THttpSettings quick;
    quick.ConnectTimeoutMs = 300;
    quick.TotalTimeoutMs = 600;
    {
        // The silent server accepts the connection and never replies, so only TotalTimeoutMs ends
        // the request.
        TLoopbackServer silent(nullptr, true);
        THttp http(silent.Base());
        http.SetSettings(quick);
        http.AddParam(QStringLiteral("abc"));
        EXPECT_EQ(http.Send(QStringLiteral("check"), "", false), httpFailed);
        EXPECT_EQ(silent.Connections(), 1);
    }
    quint16 closedPort = 0;
    {
        // The probe listens only inside this scope, so its port has been closed again when Send
        // connects to it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    THttp http(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    http.SetSettings(quick);
    EXPECT_EQ(http.Send(QStringLiteral("check"), "", false), httpFailed);
    THttp invalid(QStringLiteral("not an address"));
    invalid.SetSettings(quick);
    EXPECT_EQ(invalid.Send(QStringLiteral("check"), "", false), httpFailed);
}

// An answer body over kMaxAnswerBytes fails the request as a whole, and no part of it is kept in
// LastAnswer.
TEST(Http, OversizedAnswerIsCutOffAsAFailure) {
    TLoopbackServer server([](const QByteArray &) {
        return TLoopbackServer::TAnswer{200, QByteArray(THttp::kMaxAnswerBytes + 100, 'x')};
    });
    THttp http(server.Base());
    http.SetSettings(FastSettings());
    EXPECT_EQ(http.Send(QStringLiteral("check"), "", false), httpFailed);
    EXPECT_TRUE(http.LastAnswer().isEmpty());
}

TEST(Http, ProxyOnLoopbackCarriesTheRequest) {
    // The loopback server plays the proxy: it receives the absolute address of the request.
    TLoopbackServer proxy([](const QByteArray &) {
        return TLoopbackServer::TAnswer{
            200, Tagged(THttp::AcceptedValue(), THttp::EncodeValue("<v>1</v>", "", false))};
    });
    // The .invalid top-level domain is reserved and never resolves, so the request can only
    // succeed through the proxy.
    THttp http(QStringLiteral("http://update.invalid"));
    THttpSettings s = FastSettings();
    s.ProxyON = 1;
    s.ProxyHost = QStringLiteral("127.0.0.1");
    s.ProxyPort = proxy.Port();
    http.SetSettings(s);
    http.AddParam(QStringLiteral("abc"));
    ASSERT_EQ(http.Send(QStringLiteral("check"), "", false), httpAccepted);
    EXPECT_EQ(http.GetAnswerValue(QStringLiteral("<v>"), QString()), QStringLiteral("1"));
    ASSERT_EQ(proxy.Heads().size(), 1);
    // A proxy receives the absolute address, so the target includes the scheme and host of the
    // base.
    EXPECT_EQ(Target(proxy.Heads().first()),
              QByteArray("http://update.invalid/qbsrv/check&P0=YWJj"));
}

// One THttp is shared by four threads. Because the server echoes each request's target as its
// data, a thread's LastValue equals its own target only if parameters and answers are kept per
// thread.
TEST(HttpThreaded, RequestsOfSeveralThreadsNeverMix) {
    // The server echoes the query it received as the data element.
    TLoopbackServer server([](const QByteArray &head) {
        return TLoopbackServer::TAnswer{
            200, Tagged(THttp::AcceptedValue(), THttp::EncodeValue(Target(head), "", false))};
    });
    THttp http(server.Base());
    http.SetSettings(FastSettings());
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::atomic<int> mixed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const QString mine = QStringLiteral("thread%1round%2").arg(t).arg(r);
                http.AddParam(mine);
                const int32_t result = http.Send(QStringLiteral("t"), "", false);
                const QString expected =
                    QStringLiteral("/qbsrv/t") + THttp::BuildQuery({mine}, "", false);
                // Counting mismatches instead of using EXPECT inside the threads gives one
                // assertion on the main thread after all of them are joined.
                if (result != httpAccepted || http.LastValue() != expected) ++mixed;
            }
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mixed.load(), 0);
    // 4 threads times 3 rounds gives 12 connections, one per Send.
    EXPECT_EQ(server.Connections(), kThreads * kRounds);
}

// GlobalSettings is shared by the whole test program, so the last two lines put back the switch
// and proxy state the other tests rely on.
TEST(Http, RequestsReadTheProgramSettingsUntilGivenTheirOwn) {
    GlobalSettings.S2S = 0;
    GlobalSettings.Misc.ProxyON = 1;
    GlobalSettings.Misc.ProxyHost = QStringLiteral("127.0.0.1");
    GlobalSettings.Misc.ProxyPort = 3128;
    const THttpSettings s = THttp::SettingsFromGlobal();
    EXPECT_EQ(s.S2S, 0);
    EXPECT_EQ(s.ProxyON, 1);
    EXPECT_EQ(s.ProxyHost, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.ProxyPort, 3128);
    TLoopbackServer server([](const QByteArray &) {
        return TLoopbackServer::TAnswer{200, QByteArray()};
    });
    // No SetSettings call, so this request uses the global settings, in which S2S is 0.
    THttp http(server.Base());
    EXPECT_EQ(http.Send(QStringLiteral("check"), "", false),
              httpAccepted); // switched off: nothing sent
    // The switched-off request never opened a connection, even though Send reported success.
    EXPECT_EQ(server.Connections(), 0);
    GlobalSettings.S2S = 1;
    GlobalSettings.Misc.ProxyON = 0;
}

// The state of threads that have ended is dropped: many short threads leave none behind, and a
// new thread (which may carry an ended thread's id) starts without the parameters an ended
// thread left unsent.
TEST(HttpThreaded, EndedThreadsLeaveNoState) {
    // The 200 short threads each leave one unsent parameter. After they end, ThreadStateCount must
    // be back to zero.
    TLoopbackServer server([](const QByteArray &head) {
        return TLoopbackServer::TAnswer{
            200, Tagged(THttp::AcceptedValue(), THttp::EncodeValue(Target(head), "", false))};
    });
    THttp http(server.Base());
    http.SetSettings(FastSettings());
    for (int round = 0; round < 25; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&http, round, t] {
                http.AddParam(QStringLiteral("left-over-%1-%2").arg(round).arg(t));
            });
        for (std::thread &t : threads) t.join();
    }
    EXPECT_EQ(http.ThreadStateCount(), 0u);
    for (int t = 0; t < 3; ++t) {
        // Each new thread sends only its own "mine", never a parameter left over by an ended
        // thread, and it holds exactly one state while it runs.
        std::thread([&http] {
            http.AddParam(QStringLiteral("mine"));
            EXPECT_EQ(http.Send(QStringLiteral("t"), "", false), httpAccepted);
            EXPECT_EQ(http.LastValue(),
                      QStringLiteral("/qbsrv/t") + THttp::BuildQuery({"mine"}, "", false));
            EXPECT_EQ(http.ThreadStateCount(), 1u); // its own
        }).join();
    }
    EXPECT_EQ(http.ThreadStateCount(), 0u);
    EXPECT_EQ(server.Connections(), 3);
}

// While a request waits for its answer, its thread handles events; a request made from one of
// them is refused without sending anything, and the running request keeps its own answer.
TEST(Http, RequestFromAnEventDuringARequestIsRefused) {
    qbtest::TempDir logDir;
    // gLogs is created here because the test counts the refusal lines in the log.
    gLogs = new TLogs(2, false, logDir.path());
    TLoopbackServer server([](const QByteArray &head) {
        // The 300 ms delay keeps the outer request waiting long enough for the 50 ms timer to fire
        // while it is still in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // a slow server
        return TLoopbackServer::TAnswer{
            200, Tagged(THttp::AcceptedValue(), THttp::EncodeValue(Target(head), "", false))};
    });
    THttp http(server.Base());
    http.SetSettings(FastSettings());
    int32_t innerSend = -1, innerGet = -1;
    // The timer can only fire while Send is waiting and processing this thread's events, because
    // the test starts no event loop of its own.
    QTimer::singleShot(50, [&] {
        http.AddParam(QStringLiteral("inner"));
        innerSend = http.Send(QStringLiteral("inner"), "", false);
        innerGet = http.GetHTTP(server.Base(), QStringLiteral("inner2"), QString(), nullptr);
    });
    http.AddParam(QStringLiteral("outer"));
    EXPECT_EQ(http.Send(QStringLiteral("outer"), "", false), httpAccepted);
    // Both nested calls are refused without a connection, which is why the server counts one
    // connection and the log shows two refusal lines.
    EXPECT_EQ(innerSend, httpFailed); // the event ran during the request, and was refused
    EXPECT_EQ(innerGet, httpFailed);
    const QString outerTarget =
        QStringLiteral("/qbsrv/outer") + THttp::BuildQuery({"outer"}, "", false);
    EXPECT_EQ(http.LastValue(), outerTarget);
    EXPECT_EQ(http.LastUrl(), server.Base() + outerTarget);
    EXPECT_EQ(server.Connections(), 1);

    // The refused request's parameters went with it; the thread sends normally again.
    EXPECT_EQ(http.Send(QStringLiteral("next"), "", false), httpAccepted);
    EXPECT_EQ(http.LastValue(), QStringLiteral("/qbsrv/next"));
    EXPECT_EQ(server.Connections(), 2);
    const QStringList descriptions = LogDescriptions(logDir.path());
    delete gLogs;
    // Cleared after deletion so later code does not use the freed log.
    gLogs = nullptr;
    EXPECT_EQ(
        descriptions.count(QStringLiteral("Http request refused: another one of this thread runs")),
        2);
}
