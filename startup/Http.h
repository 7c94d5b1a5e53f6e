// The program's requests to its update server: the new-version check, the statistic of a new
// installation and the crash reports. Parameters travel in the query text, each one optionally
// packed with zlib, combined with a per-request key and coded as URL-safe Base64 ("&P0=...",
// "&PZ0=..."); the answer is a text of tagged elements whose status element says whether the
// request was accepted and whose data element is coded like the parameters.
//
// Every exchange has a connect and a total time-out and a bounded answer. The server address
// is a setting that is empty by default: with no address nothing is sent and the log says why.
// Requests of several threads never mix: the parameters being built and the last answer are
// kept per calling thread (dropped once the thread has ended), and the network exchanges are
// serialised by RequestLock. The exchange waits in a local event loop; a request the same
// thread makes from an event handled meanwhile is refused (httpFailed, nothing sent), so it
// never overwrites the running request's answer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Result codes of GetHTTP and Send.
enum : int32_t { httpAccepted = 0, httpFailed = 1, httpRefused = 2 };

// What a request reads of the program's settings, taken afresh for every request.
struct THttpSettings {
    int32_t S2S = 1; // 0: sending switched off
    int32_t ProxyON = 0;
    QString ProxyHost;
    int32_t ProxyPort = 8080;
    QString ProxyUsername;
    QString ProxyPassword;
    int32_t ConnectTimeoutMs = 10000; // no connection after this: the exchange failed
    int32_t TotalTimeoutMs = 30000;   // the whole exchange, answer included
};

// The proxy of one exchange; an empty host means none.
struct THttpProxy {
    QString Host;
    int32_t Port = 0;
    QString Username;
    QString Password;
};

class THttp {
public:
    // Longest answer body read from the server and longest unpacked data element.
    static constexpr qsizetype kMaxAnswerBytes = 1 << 20;
    static constexpr qsizetype kMaxValueBytes = 1 << 20;

    explicit THttp(const QString &serverBase);
    ~THttp();
    THttp(const THttp &) = delete;
    THttp &operator=(const THttp &) = delete;

    // Until SetSettings is called, every request reads GlobalSettings afresh.
    void SetSettings(const THttpSettings &settings);
    THttpSettings Settings() const;
    static THttpSettings SettingsFromGlobal();

    // Appends one parameter to the calling thread's request being built.
    void AddParam(const QString &param);
    // Sends the calling thread's parameters and clears them (whatever the result).
    int32_t Send(const QString &path, const QByteArray &key, bool packed);
    // The network exchange: GET base + fixed path segment + path + query.
    int32_t GetHTTP(const QString &base, const QString &path, const QString &query,
                    const THttpProxy *proxy);
    // How many threads' request state is kept; the state of threads that have ended is dropped.
    size_t ThreadStateCount();
    // The element named key inside the calling thread's last accepted value; the default when
    // it is missing.
    QString GetAnswerValue(const QString &key, const QString &defaultValue) const;

    // The query text of the parameters: "&P0=code&P1=code" (or "&PZ0=..." when packed).
    static QString BuildQuery(const QStringList &params, const QByteArray &key, bool packed);
    // Undoes the coding of one parameter (URL-safe or standard Base64, key, zlib). False, with
    // out empty, for text that does not decode.
    static bool DecodeValue(const QString &coded, const QByteArray &key, bool packed,
                            QByteArray &out);
    // The standard-Base64 coding a server uses for its data element.
    static QString EncodeValue(const QByteArray &value, const QByteArray &key, bool packed);

    // The fixed texts both sides of the exchange share.
    static QString FixedPathSegment();
    static QString UserAgent();
    static QString StatusTag();
    static QString DataTag();
    static QString AcceptedValue();

    QString ServerBase() const { return ServerBase_; }
    // The calling thread's last URL, answer body and decoded value.
    QString LastUrl() const;
    QString LastAnswer() const;
    QString LastValue() const;

private:
    struct TThreadState {
        QStringList Params;
        QString LastUrl;
        QString LastAnswer;
        QString LastValue;
        std::weak_ptr<const char> Alive; // expires when the thread ends
        bool Busy = false;               // a request of this thread is running
    };
    class TBusy;
    TThreadState &State();
    const TThreadState *FindState() const;
    void DropEndedThreads(); // StateLock held
    int32_t Exchange(const QString &base, const QString &path, const QString &query,
                     const THttpProxy *proxy);

    std::mutex RequestLock;
    const QString ServerBase_;
    mutable std::mutex StateLock; // guards States and Settings_
    std::map<std::thread::id, TThreadState> States;
    std::optional<THttpSettings> Settings_;
};
