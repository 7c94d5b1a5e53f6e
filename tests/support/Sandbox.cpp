/*
 * Guards a test's working tree with sentinels recorded before the test runs. The constructor makes
 * work and outside folders under base_, lays down sentinels, and stores one Snapshot string per
 * path in sentinels_. The destructor recomputes them all through SentinelsIntact.
 */
#include "Sandbox.h"

#include <QDir>
#include <QFileInfo>

namespace qbtest {

Sandbox::Sandbox() {
    work_ = base_.path() + QStringLiteral("/work");
    outside_ = base_.path() + QStringLiteral("/outside");
    QDir().mkpath(work_);
    QDir().mkpath(outside_);
    // Adding sub/deep.txt after sentinel.txt re-records outside_, so its stored entry list ends as
    // sentinel.txt|sub.
    AddSentinel(QStringLiteral("sentinel.txt"), "keep me");
    AddSentinel(QStringLiteral("sub/deep.txt"), "keep me too");
    const QString homeSentinel = SandboxRoot() + QStringLiteral("/home/sentinel.txt");
    // The home folder is shared by every Sandbox in the process, so its sentinel is written once
    // and each guard records whatever it holds at that moment.
    if (!QFileInfo::exists(homeSentinel)) WriteFile(homeSentinel, "home sentinel");
    Watch(homeSentinel);
}

Sandbox::~Sandbox() {
    EXPECT_TRUE(SentinelsIntact());
}

QString Sandbox::AddSentinel(const QString &relative, const QByteArray &data) {
    const QString path = outside_ + '/' + relative;
    WriteFile(path, data);
    // For outside_/sub/deep.txt the loop watches outside_/sub, then outside_, and stops at base_,
    // whose path does not start with outside_.
    Watch(path);
    // The folders on the way hold their entry lists as sentinels too.
    for (QString dir = QFileInfo(path).path(); dir.startsWith(outside_);
         dir = QFileInfo(dir).path())
        Watch(dir);
    return path;
}

void Sandbox::Watch(const QString &path) {
    sentinels_.insert(path, Snapshot(path));
}

// Type, permissions and content (for a folder: its sorted entry names).
QByteArray Sandbox::Snapshot(const QString &path) {
    const QFileInfo info(path);
    // A dangling link has exists() false yet is still recorded as a link with its target.
    if (!info.exists() && !info.isSymLink()) return QByteArrayLiteral("<missing>");
    QByteArray s = info.isSymLink() ? "link:" + info.symLinkTarget().toUtf8()
                                    : (info.isDir() ? QByteArray("dir:") : QByteArray("file:"));
    s += QByteArray::number(int(info.permissions())) + ':';
    if (info.isDir())
        s += QDir(path)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDir::Name)
                 .join('|')
                 .toUtf8();
    else if (!info.isSymLink())
        s += ReadFile(path);
    return s;
}

::testing::AssertionResult Sandbox::SentinelsIntact() const {
    for (auto it = sentinels_.cbegin(); it != sentinels_.cend(); ++it) {
        const QByteArray now = Snapshot(it.key());
        if (now != it.value())
            return ::testing::AssertionFailure()
                   << "sentinel changed: " << it.key().toStdString() << " was \""
                   << it.value().toStdString() << "\" now \"" << now.toStdString() << '"';
    }
    return ::testing::AssertionSuccess();
}

} // namespace qbtest
