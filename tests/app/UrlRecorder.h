// Takes the URLs the desktop services would hand to the desktop's launcher
// (QDesktopServices::setUrlHandler), so a test sees what a file manager would be given.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace qbtest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    explicit UrlRecorder(const QString &scheme) : scheme_(scheme) {
        QDesktopServices::setUrlHandler(scheme_, this, "Open");
    }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }
    std::vector<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls.push_back(url); }

private:
    QString scheme_;
};

} // namespace qbtest
