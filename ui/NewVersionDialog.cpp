/*
 * Shows a fixed-size modal dialog announcing a newer version, with the application's logo, a drawn
 * download picture, a link to the download page and a link to release notes. The version text is
 * shown as plain text, while the links are built as escaped HTML anchors and opened through
 * OpenUrl when activated. ShowNewVersionDialog builds the dialog and runs it modally.
 */
#include "ui/NewVersionDialog.h"

#include "ui/UiTexts.h"
#include "ui/VisibleText.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>

namespace {

const QString kProductName = QStringLiteral("Quellbrook");

// Both the address and the link text are HTML-escaped, so neither can add markup to the anchor.
QString LinkHtml(const QString &url, const QString &text) {
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), text.toHtmlEscaped());
}

// The picture beside the message: an arrow pointing down into a tray.
QPixmap NewVersionPicture() {
    // Drawn at a device ratio of 1, 100 x 100 pixels, matching the 100 x 100 label that shows it.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 140, 220));
    p.drawPolygon(QPolygonF({QPointF(38, 8), QPointF(62, 8), QPointF(62, 44), QPointF(80, 44),
                             QPointF(50, 74), QPointF(20, 44), QPointF(38, 44)}));
    p.setPen(QPen(QColor(60, 60, 70), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(12, 70), QPointF(12, 90), QPointF(88, 90), QPointF(88, 70)}));
    return QPixmap::fromImage(image);
}

} // namespace

TfNewVersion::TfNewVersion(QWidget *owner, const QString &newVersion, const QString &downloadUrl,
                           const QString &releaseNotesUrl)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), NewVersion_(newVersion) {
    setObjectName(QStringLiteral("TfNewVersion"));
    setFixedSize(kClientWidth, kClientHeight);

    Icons.Name = QStringLiteral("ilIcones96x96");
    Icons.Size = QSize(96, 96);
    // Five logo variants are drawn, but only the first one is shown; value(0) would give a null
    // image if the list were empty.
    for (int i = 0; i < 5; ++i) Icons.Images.append(DrawApplicationIcon(96, i));

    auto *pTop = new QWidget(this);
    pTop->setObjectName(QStringLiteral("pTop"));
    pTop->setGeometry(0, 0, kClientWidth, 193);
    pTop->setAutoFillBackground(true);
    QPalette panel = pTop->palette();
    // The panel takes the palette's base colour, which sets it apart from the dialog below it.
    panel.setColor(QPalette::Window, panel.color(QPalette::Base)); // the window colour
    pTop->setPalette(panel);

    auto *imLogo = new QLabel(pTop);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setGeometry(9, 9, 96, 96);
    imLogo->setPixmap(QPixmap::fromImage(Icons.Images.value(0)));

    auto *lNewVersion = new QLabel(pTop);
    lNewVersion->setObjectName(QStringLiteral("lNewVersion"));
    lNewVersion->setGeometry(120, 51, 298, 54);
    lNewVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lNewVersion->setWordWrap(true);
    // The version text comes from the server: shown as written, never as markup.
    lNewVersion->setTextFormat(Qt::PlainText);
    // The version string goes through VisibleName before it is put into the text.
    lNewVersion->setText(
        UiLangStringArgs(12152, QStringLiteral("A new version of %0% (%1%) is available."),
                         {kProductName, VisibleName(newVersion)}));

    auto *imNewVersion = new QLabel(pTop);
    imNewVersion->setObjectName(QStringLiteral("imNewVersion"));
    imNewVersion->setGeometry(432, 43, 100, 100);
    imNewVersion->setPixmap(NewVersionPicture());

    auto *llURL = new QLabel(pTop);
    llURL->setObjectName(QStringLiteral("llURL"));
    llURL->setGeometry(16, 130, 546, 34);
    llURL->setMargin(10);
    llURL->setTextFormat(Qt::RichText);
    llURL->setText(
        UiLangStringArgs(12154, QStringLiteral("You can download by going to page %0%."),
                         {LinkHtml(downloadUrl, UiLangString(12164, QStringLiteral("Download")))}));

    auto *llReleaseNote = new QLabel(pTop);
    llReleaseNote->setObjectName(QStringLiteral("llReleaseNote"));
    llReleaseNote->move(16, 168);
    llReleaseNote->setMargin(10);
    llReleaseNote->setTextFormat(Qt::RichText);
    llReleaseNote->setText(LinkHtml(releaseNotesUrl, QStringLiteral("Release Note")));
    // No geometry is given, so the label is sized to its link text, beginning at the point it was
    // moved to.
    llReleaseNote->adjustSize();

    for (QLabel *link : {llURL, llReleaseNote}) {
        // The links are reachable by mouse and keyboard; activation goes to llURLLinkClick, which
        // opens the address.
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(link, &QLabel::linkActivated, this,
                [this](const QString &l) { llURLLinkClick(l); });
    }

    auto *bOk = new QPushButton(this);
    bOk->setObjectName(QStringLiteral("bOk"));
    bOk->setGeometry(240, 216, 97, 33);
    bOk->setDefault(true);
    bOk->setText(UiLangString(123, QStringLiteral("OK")));
    connect(bOk, &QPushButton::clicked, this, &QDialog::accept);

    setWindowTitle(UiLangStringArgs(12150, QStringLiteral("New version of %0%"), {kProductName}));
    // Centred on the owner; without an owner the window system chooses the place.
    if (owner) move(owner->geometry().center() - rect().center());
}

void TfNewVersion::llURLLinkClick(const QString &link) {
    OpenUrl(QUrl(link));
}

void ShowNewVersionDialog(const QString &newVersion, const QString &downloadUrl,
                          const QString &releaseNotesUrl, QWidget *owner) {
    TfNewVersion dialog(owner, newVersion, downloadUrl, releaseNotesUrl);
    // Modal; the result is not used, as the dialog only has OK.
    dialog.exec();
}
