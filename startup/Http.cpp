/*
 * Sends GET requests to a configured server and extracts a status and a data value from the answer
 * text. Send takes the parameters the calling thread queued with AddParam, encodes them into a
 * query, and hands that query to Exchange. Exchange builds the URL, runs a Qt network request in a
 * local event loop with time and size limits, and checks the status tag. Each thread's queued
 * parameters, last texts and busy flag live in a map keyed by thread id, with a thread-local token
 * marking live entries. StateLock guards the map and the settings, while RequestLock lets only one
 * exchange run at a time.
 */
#include "startup/Http.h"

#include "core/Base64.h"
#include "core/CharCrypt.h"
#include "core/ExceptionEx.h"
#include "core/FuzzyText.h"
#include "core/Logs.h"
#include "core/TextConv.h"
#include "settings/GlobalSettings.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace {

// Texts kept out of the plain binary: stored forms of CharCrypt (count ^ h, h, scrambled bytes)
// of the path segment "/qbsrv/", the user agent, the tags "<qbstatus>" and "<qbdata>" and "OK".
const uint8_t kStoredPathSegment[] = {0x9B, 0x9C, 0x40, 0xFA, 0x5C, 0xEA, 0xDB, 0xBB, 0x5B};
const uint8_t kStoredUserAgent[] = {0xD0, 0xC3, 0x04, 0xC0, 0x43, 0xB0, 0xA1,
                                    0xE4, 0x7F, 0x12, 0xEC, 0x94, 0x73, 0x73,
                                    0x0A, 0xE8, 0x83, 0x0B, 0x2F, 0x2C, 0x36};
const uint8_t kStoredStatusTag[] = {0x20, 0x2A, 0x4A, 0x8F, 0xEA, 0x25,
                                    0x05, 0x32, 0x85, 0x25, 0x67, 0x58};
const uint8_t kStoredDataTag[] = {0x19, 0x11, 0x96, 0xAB, 0xB1, 0x7E, 0x9A, 0x4A, 0x09, 0xF9};
const uint8_t kStoredAccepted[] = {0x7A, 0x78, 0x59, 0xA2};

// Decoded again on every call; the clear bytes are read as Latin-1.
QString Unstore(const uint8_t *stored) {
    QByteArray clear;
    CharCrypt::DecodeStored(clear, stored);
    return QString::fromLatin1(clear);
}

const QString kUnit = QStringLiteral("Http");
const QString kDescRequest = QStringLiteral("Http request");
const QString kDescAnswer = QStringLiteral("Http answer");
const QString kDescFailed = QStringLiteral("Http request failed!");
const QString kDescRefused = QStringLiteral("Http answer refused!");
const QString kDescUndecodable = QStringLiteral("Http answer could not be decoded!");
const QString kDescBusy = QStringLiteral("Http request refused: another one of this thread runs");

void Post(int32_t line, const QString &description, uint32_t level, const QString &dump,
          uint32_t delay) {
    // Nothing is posted when no log object exists.
    if (gLogs)
        gLogs->PostLog(kUnit, line, QStringLiteral("GetHTTP"), description, level, dump, -1, true,
                       delay);
}

// Standard or URL-safe Base64, with or without padding; false for any other character.
bool StrictBase64Decode(QByteArray text, QByteArray &out) {
    // Padding is stripped first, so any number of trailing '=' is accepted. An '=' anywhere else
    // fails the character check below.
    out.clear();
    while (text.endsWith('=')) text.chop(1);
    // URL-safe characters are mapped back in place: "ab-_" becomes "ab+/" before the check.
    for (char &c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    // A remainder of 1 cannot hold a whole byte, so "abcde" is refused. A remainder of 2 or 3 is
    // padded: "abc" becomes "abc=".
    if (text.size() % 4 == 1) return false;
    while (text.size() % 4 != 0) text.append('=');
    out = Base64Decode(text);
    return true;
}

// One token per thread, alive exactly as long as the thread: a state whose token has expired
// belongs to a thread that has ended (and whose id a new thread may now carry).
const std::shared_ptr<const char> &ThreadToken() {
    // The thread-local shared_ptr is destroyed when its thread exits, so every weak copy held in
    // the state map expires at that moment.
    thread_local const std::shared_ptr<const char> token = std::make_shared<const char>('t');
    return token;
}

} // namespace

// Marks the calling thread's request as running; a second one from the same thread (an event
// handled while the first waits for its answer) is refused.
class THttp::TBusy {
public:
    // Only the owning thread reads or writes its state's flag.
    explicit TBusy(THttp &http) : State(http.State()) {}
    // Refuses when the state is already busy. Only the TBusy that set the flag clears it, so a
    // refused nested call leaves the running request marked as busy.
    bool Enter() {
        if (State.Busy) return false;
        State.Busy = Entered = true;
        return true;
    }
    ~TBusy() {
        if (Entered) State.Busy = false;
    }

private:
    TThreadState &State;
    bool Entered = false;
};

THttp::THttp(const QString &serverBase) : ServerBase_(serverBase) {}

THttp::~THttp() = default;

// Once set, these settings replace the global ones for every later request of this object.
void THttp::SetSettings(const THttpSettings &settings) {
    std::lock_guard lock(StateLock);
    Settings_ = settings;
}

// When no settings were set, the global settings are read outside the lock, fresh on each call.
THttpSettings THttp::Settings() const {
    {
        std::lock_guard lock(StateLock);
        if (Settings_) return *Settings_;
    }
    return SettingsFromGlobal();
}

THttpSettings THttp::SettingsFromGlobal() {
    THttpSettings s;
    s.S2S = GlobalSettings.S2S.load();
    s.ProxyON = GlobalSettings.Misc.ProxyON.load();
    s.ProxyHost = GlobalSettings.Misc.ProxyHost.Get();
    s.ProxyPort = GlobalSettings.Misc.ProxyPort.load();
    s.ProxyUsername = GlobalSettings.Misc.ProxyUsername.Get();
    s.ProxyPassword = GlobalSettings.Misc.ProxyPassword.Get();
    return s;
}

THttp::TThreadState &THttp::State() {
    const std::shared_ptr<const char> &token = ThreadToken();
    std::lock_guard lock(StateLock);
    const auto it = States.find(std::this_thread::get_id());
    // An entry whose token has expired belongs to an ended thread that had the same id. It is
    // replaced rather than reused, so the new thread never sees old parameters or answers.
    if (it != States.end() && !it->second.Alive.expired()) return it->second;
    // A new thread (or one carrying the id of a thread that has ended): fresh state, and the
    // state of every ended thread goes.
    DropEndedThreads();
    TThreadState &state = States[std::this_thread::get_id()]; // std::map keeps references stable
    // The weak link to this thread's token marks the entry as alive until the thread ends.
    state.Alive = token;
    return state;
}

void THttp::DropEndedThreads() {
    // Entries are removed only here: when a new thread registers, or when the states are counted.
    // They are not removed at the moment a thread ends.
    std::erase_if(States, [](const auto &entry) { return entry.second.Alive.expired(); });
}

size_t THttp::ThreadStateCount() {
    std::lock_guard lock(StateLock);
    DropEndedThreads();
    return States.size();
}

// Unlike State, this never creates an entry. A thread that never sent a request gets null, and the
// getters below return empty texts.
const THttp::TThreadState *THttp::FindState() const {
    std::lock_guard lock(StateLock);
    const auto it = States.find(std::this_thread::get_id());
    return it == States.end() || it->second.Alive.expired() ? nullptr : &it->second;
}

QString THttp::LastUrl() const {
    const TThreadState *s = FindState();
    return s ? s->LastUrl : QString();
}

QString THttp::LastAnswer() const {
    const TThreadState *s = FindState();
    return s ? s->LastAnswer : QString();
}

QString THttp::LastValue() const {
    const TThreadState *s = FindState();
    return s ? s->LastValue : QString();
}

// Each protocol text below is decoded from its stored form on every call.
QString THttp::FixedPathSegment() {
    return Unstore(kStoredPathSegment);
}
QString THttp::UserAgent() {
    return Unstore(kStoredUserAgent);
}
QString THttp::StatusTag() {
    return Unstore(kStoredStatusTag);
}
QString THttp::DataTag() {
    return Unstore(kStoredDataTag);
}
QString THttp::AcceptedValue() {
    return Unstore(kStoredAccepted);
}

void THttp::AddParam(const QString &param) {
    // Queues on the calling thread's state only, so another thread's Send never sees these
    // parameters.
    State().Params.append(param);
}

// Each parameter's UTF-8 bytes are optionally compressed at level 3, then XORed with the key when
// one is given, then written as URL-safe Base64. Parameters are named &P0, &P1 … in order, or
// &PZ0, &PZ1 … when packed. An empty list gives an empty query.
QString THttp::BuildQuery(const QStringList &params, const QByteArray &key, bool packed) {
    QString query;
    for (qsizetype i = 0; i < params.size(); ++i) {
        // The 8-bit text of the system is UTF-8 here.
        QByteArray bytes = params[i].toUtf8();
        if (packed) bytes = ZCompressStr(bytes, 3);
        if (!key.isEmpty()) XorBytesWithKey(bytes, key, 0);
        const QByteArray code = Base64ToUrlSafe(Base64EncodeAnsi(bytes));
        query += (packed ? QStringLiteral("&PZ") : QStringLiteral("&P")) + QString::number(i) +
                 QLatin1Char('=') + QString::fromLatin1(code);
    }
    return query;
}

QString THttp::EncodeValue(const QByteArray &value, const QByteArray &key, bool packed) {
    // Applies the same byte steps as BuildQuery to a single value, but keeps standard Base64 and
    // adds no name.
    QByteArray bytes = packed ? ZCompressStr(value, 3) : value;
    if (!key.isEmpty()) XorBytesWithKey(bytes, key, 0);
    return QString::fromLatin1(Base64EncodeAnsi(bytes));
}

bool THttp::DecodeValue(const QString &coded, const QByteArray &key, bool packed, QByteArray &out) {
    out.clear();
    const QString trimmed = coded.trimmed();
    if (trimmed.isEmpty()) return true; // nothing to decode: an empty value, not an error
    // Any character above 0x7F fails here, before Base64 decoding, so the toLatin1 below loses
    // nothing.
    for (QChar c : trimmed)
        if (c.unicode() > 0x7F) return false;
    QByteArray bytes;
    if (!StrictBase64Decode(trimmed.toLatin1(), bytes)) return false;
    // The XOR is undone before decompressing, the reverse of EncodeValue's order.
    if (!key.isEmpty()) XorBytesWithKey(bytes, key, 0);
    if (packed) {
        try {
            // Decompression is capped at kMaxValueBytes, and any exception it throws counts as
            // undecodable.
            bytes = ZDecompressStr(bytes, kMaxValueBytes);
        } catch (const std::exception &) {
            return false;
        }
    } else if (bytes.size() > kMaxValueBytes) {
        return false;
    }
    out = bytes;
    return true;
}

int32_t THttp::Send(const QString &path, const QByteArray &key, bool packed) {
    // The state is fetched before TBusy, so a refused nested call can still clear this thread's
    // queued parameters.
    TThreadState &state = State();
    TBusy busy(*this);
    if (!busy.Enter()) {
        // Called from an event handled while this thread's request waits: the running request
        // keeps its answer; these parameters are dropped like those of any failed request.
        state.Params.clear();
        Post(__LINE__, kDescBusy, llWarning, path, 2090);
        return httpFailed;
    }
    // Cleared before the exchange so that a failure leaves no value from an earlier request.
    state.LastValue.clear();
    const QStringList params = state.Params;
    state.Params.clear(); // cleared whatever the result: a failed request never leaks into the next
    // Settings are read once here for the proxy; Exchange reads them again for S2S and the
    // timeouts.
    const THttpSettings settings = Settings();
    THttpProxy proxy;
    const bool useProxy = settings.ProxyON != 0;
    if (useProxy)
        proxy = THttpProxy{settings.ProxyHost, settings.ProxyPort, settings.ProxyUsername,
                           settings.ProxyPassword};
    int32_t result = httpFailed;
    try {
        const QString query = BuildQuery(params, key, packed);
        // Exceptions thrown while building the query or during the exchange become a logged
        // failure.
        result = Exchange(ServerBase_, path, query, useProxy ? &proxy : nullptr);
    } catch (const std::exception &e) {
        Post(__LINE__, kDescFailed, llWarning, QString::fromUtf8(e.what()), 2090);
        return httpFailed;
    }
    // A failed or refused exchange is returned as it is, without decoding.
    if (result != httpAccepted) return result;
    QByteArray value;
    // The data text is decoded with the same key and packing as the query. A decode failure turns
    // an accepted answer into refused and logs at most 4096 characters of the answer.
    if (!DecodeValue(state.LastValue, key, packed, value)) {
        Post(__LINE__, kDescUndecodable, llWarning, state.LastAnswer.left(4096), 2090);
        state.LastValue.clear();
        return httpRefused;
    }
    // The decoded bytes are read as UTF-8 and replace the coded text.
    state.LastValue = QString::fromUtf8(value);
    return httpAccepted;
}

// A plain request with a ready-made query: no queued parameters, no encoding and no decoding. It
// shares the busy guard with Send.
int32_t THttp::GetHTTP(const QString &base, const QString &path, const QString &query,
                       const THttpProxy *proxy) {
    TBusy busy(*this);
    if (!busy.Enter()) {
        Post(__LINE__, kDescBusy, llWarning, path, 2090);
        return httpFailed;
    }
    return Exchange(base, path, query, proxy);
}

int32_t THttp::Exchange(const QString &base, const QString &path, const QString &query,
                        const THttpProxy *proxy) {
    const THttpSettings settings = Settings();
    // With sending switched off, every request is reported as accepted and no answer is set. Send
    // then decodes the cleared value as an empty result.
    if (settings.S2S == 0) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("GetHTTP"),
                       QStringLiteral("Http Send blocked for debugging!"), llWarning);
        return httpAccepted;
    }
    if (base.trimmed().isEmpty()) {
        if (gLogs)
            gLogs->Log(kUnit, __LINE__, QStringLiteral("GetHTTP"),
                       QStringLiteral("Http Send skipped: no server address is set"), llWarning);
        return httpFailed;
    }

    // Serialises all exchanges of this object across threads. The checks above run before waiting
    // for this lock.
    std::lock_guard lock(RequestLock);
    TThreadState &state = State();
    // The query is appended directly to the path, since BuildQuery starts each parameter with '&'.
    state.LastUrl = base + FixedPathSegment() + path;
    if (!query.isEmpty()) state.LastUrl += query;
    Post(__LINE__, kDescRequest, llInfo, state.LastUrl, 2030);

    // Strict parsing: anything that is not an http or https URL with a host is refused before any
    // connection is made.
    const QUrl url(state.LastUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        Post(__LINE__, kDescFailed, llWarning, QStringLiteral("Invalid address: ") + state.LastUrl,
             2090);
        return httpFailed;
    }

    QNetworkAccessManager client;
    // Redirects are not followed, so a 3xx answer is evaluated like any other body.
    client.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A proxy with an empty host is ignored, and no proxy is set on the manager.
    if (proxy && !proxy->Host.isEmpty())
        client.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy->Host,
                                      static_cast<quint16>(proxy->Port), proxy->Username,
                                      proxy->Password));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent());
    // Inactivity limit: covers a connection that is never made and a server that stops talking.
    request.setTransferTimeout(std::max(1, settings.ConnectTimeoutMs));

    QNetworkReply *reply = client.get(request);
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false;
    QEventLoop loop;
    // The total timer bounds the whole exchange, separately from the inactivity limit. Its abort
    // sets timedOut so the error message can tell the two limits apart.
    QTimer total;
    total.setSingleShot(true);
    QObject::connect(&total, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
        // Reads at most one byte past the limit, just enough to detect an oversized answer. For
        // example, with 10 bytes stored and a limit of 100, at most 91 more are read.
        const QByteArray chunk = reply->read(kMaxAnswerBytes + 1 - body.size());
        body += chunk;
        if (body.size() > kMaxAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    total.start(std::max(1, settings.TotalTimeoutMs));
    // The loop runs only if the reply has not finished yet. User input is held back while it
    // waits, but other events are still handled, which is why TBusy refuses re-entrant requests.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    total.stop();
    // Collects data that arrived with the finish but was not read by the handler, under the same
    // limit.
    if (!tooLarge && reply->bytesAvailable() > 0) {
        body += reply->read(kMaxAnswerBytes + 1 - body.size());
        tooLarge = body.size() > kMaxAnswerBytes;
    }

    // Only a transport failure counts: an HTTP error page is evaluated like any answer.
    const QNetworkReply::NetworkError error = reply->error();
    // An error that comes with an HTTP status code, such as 404 or 500, is not a transport
    // failure; its body goes through the status check below.
    const bool transportFailed =
        tooLarge || timedOut ||
        (error != QNetworkReply::NoError &&
         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull());
    if (transportFailed) {
        QString message = reply->errorString();
        if (tooLarge)
            message = QStringLiteral("Answer longer than %1 bytes").arg(kMaxAnswerBytes);
        else if (timedOut)
            message =
                QStringLiteral("No complete answer within %1 ms").arg(settings.TotalTimeoutMs);
        delete reply;
        Post(__LINE__, kDescFailed, llWarning, message, 2090);
        return httpFailed;
    }
    delete reply;

    // The whole answer is kept and logged at info level.
    state.LastAnswer = QString::fromUtf8(body);
    Post(__LINE__, kDescAnswer, llInfo, state.LastAnswer, 2060);

    // Every exception from extracting the tags counts as a refused answer and leaves LastValue
    // empty.
    try {
        const QString status = ExtractValueStr(state.LastAnswer, StatusTag());
        // Any status text other than the accepted value means the answer is refused.
        if (status != AcceptedValue()) {
            Post(__LINE__, kDescRefused, llWarning, state.LastAnswer, 2090);
            return httpRefused;
        }
        state.LastValue = ExtractValueStr(state.LastAnswer, DataTag());
    } catch (...) {
        state.LastValue.clear();
        Post(__LINE__, kDescRefused, llWarning, state.LastAnswer, 2090);
        return httpRefused;
    }
    return httpAccepted;
}

QString THttp::GetAnswerValue(const QString &key, const QString &defaultValue) const {
    // Looks the key up inside the decoded value of this thread's last request. When the thread has
    // no state, or the lookup throws, the default is returned.
    const TThreadState *state = FindState();
    if (!state) return defaultValue;
    try {
        return ExtractValueStr(state->LastValue, key);
    } catch (...) {
        return defaultValue;
    }
}
