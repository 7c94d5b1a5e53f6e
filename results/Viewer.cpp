/*
 * Full-screen viewer dialog that shows the picture of one grid cell at a time, moves through the
 * grid with the keys and zooms by the wheel or the keypad. A picture comes from decoding an image,
 * from a video's cached thumbnail or from an audio cover; it is reduced to the screen when the
 * Resize setting is on, turned upright, and kept in a cache keyed by item that is bounded by a
 * file count and a pixel total. While one picture is shown, the next one in reading order is
 * decoded on another thread, and LoadPicture takes that result before it decodes anything itself.
 * Files without a picture show a placeholder drawn in lines. The file also opens the viewer
 * modally and plays audio items from a WAV file written to the cache folder.
 */
#include "results/Viewer.h"

#include "core/DateWord.h"
#include "core/Logs.h"
#include "core/NumText.h"
#include "filetypes/IdCards.h"
#include "media/decode/AVcodec.h"
#include "media/decode/BitmapEx.h"
#include "media/decode/GetImage.h"
#include "media/decode/MediaInput.h"
#include "media/decode/VideoSampling.h"
#include "media/decode/WaveBuffer.h"
#include "platform/FileNames.h"
#include "media/metadata/MediaInfo.h"
#include "media/metadata/MetadataAudio.h"
#include "results/GridMenu.h"
#include "results/ScanDrawGrid.h"
#include "scan/ScanCriteria.h"
#include "scan/ScanGroupItems.h"
#include "scan/ScanItem.h"
#include "settings/GlobalSettings.h"
#include "startup/Folders.h"
#include "startup/Lang.h"
#include "ui/CanvasHelpers.h"
#include "ui/VisibleText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeValues.h"

#include <QPointer>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

using nsScan::TGroupItems;

namespace {

// Pixel step of the scroll bars and of Ctrl+arrow scrolling.
constexpr int kScrollIncrement = 20;
// Fixed width of the state message; CentreMessage also uses it to find the left edge.
constexpr int kMessageWidth = 497;

// A theme whose full-screen back and font colours are equal is treated as not loaded, and the
// fixed dark back and light font colours below are used instead.
bool ThemeLoaded() {
    return Theme.ColorFullScreenBack != Theme.ColorFullScreenFont;
}
QColor BackColour() {
    return ThemeLoaded() ? PlatformColor(Theme.ColorFullScreenBack) : QColor(0x10, 0x12, 0x14);
}
QColor FontColour() {
    return ThemeLoaded() ? PlatformColor(Theme.ColorFullScreenFont) : QColor(0xE0, 0xE4, 0xE8);
}

// stat follows symbolic links, so a link to a regular file passes; missing files, FIFOs and
// devices fail.
bool IsRegularFile(const QString &path) {
    struct stat st {};
    return ::stat(platform::NameToBytes(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void DrawPlaceholder(QPainter &p, const QRectF &target, int index);

// The picture widget: the shown picture stretched to the widget, smoothly; a placeholder is
// drawn as lines.
class TPictureBox : public QWidget {
public:
    explicit TPictureBox(QWidget *parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
    // Drawn only while Placeholder is negative; SetPicture leaves it null while a placeholder is
    // shown.
    QPixmap Pixmap;
    // Index of the placeholder drawing (0 to 2), or -1 to draw the pixmap.
    int Placeholder = -1;

protected:
    void paintEvent(QPaintEvent *) override {
        if (Placeholder >= 0) {
            QPainter p(this);
            DrawPlaceholder(p, QRectF(rect()), Placeholder);
            return;
        }
        if (Pixmap.isNull()) return;
        QPainter p(this);
        // A pixmap that already has the widget's size is drawn 1:1 without smoothing.
        p.setRenderHint(QPainter::SmoothPixmapTransform, Pixmap.size() != size());
        p.drawPixmap(rect(), Pixmap);
    }
};

// The placeholder drawings, in a 256 x 256 frame scaled to target: lines, so they stay sharp at
// any zoom and screen scale.
void DrawPlaceholder(QPainter &p, const QRectF &target, int index) {
    // save and restore keep the scale, pen and brush from reaching the caller's painter.
    p.save();
    p.translate(target.topLeft());
    // A 512 x 384 target, for example, scales by 2 across and 1.5 down, pen width included.
    p.scale(target.width() / 256.0, target.height() / 256.0);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor grey(0x9A, 0xA0, 0xA8);
    p.setPen(QPen(grey, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // 0 is the picture drawing, 1 the video one; every other index draws the waveform.
    switch (index) {
    case 0: { // mountains under a sun
        p.drawRoundedRect(QRectF(24, 40, 208, 176), 14, 14);
        p.drawEllipse(QPointF(170, 88), 20, 20);
        QPainterPath m;
        m.moveTo(36, 196);
        m.lineTo(96, 118);
        m.lineTo(136, 168);
        m.lineTo(160, 140);
        m.lineTo(220, 196);
        p.drawPath(m);
        break;
    }
    case 1: { // a film strip with a play triangle
        p.drawRoundedRect(QRectF(32, 36, 192, 184), 12, 12);
        p.drawLine(QPointF(72, 36), QPointF(72, 220));
        p.drawLine(QPointF(184, 36), QPointF(184, 220));
        // y = 60, 94, 128, 162 and 196: five holes on each side of the strip.
        for (int y = 60; y <= 196; y += 34) {
            p.drawPoint(QPointF(52, y));
            p.drawPoint(QPointF(204, y));
        }
        p.setBrush(grey);
        QPolygonF play;
        play << QPointF(108, 96) << QPointF(108, 160) << QPointF(156, 128);
        p.drawPolygon(play);
        break;
    }
    default: { // a waveform of bars
        // Eleven bars 18 units apart, from x = 38 to x = 218, each centred on y = 128.
        const int heights[] = {30, 70, 120, 84, 150, 100, 56, 128, 90, 40, 22};
        int x = 38;
        for (int h : heights) {
            p.drawLine(QPointF(x, 128 - h / 2.0), QPointF(x, 128 + h / 2.0));
            x += 18;
        }
        break;
    }
    }
    p.restore();
}

QImage PlaceholderImage(int index) {
    // Transparent around the lines, so the viewer's back colour shows through.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    DrawPlaceholder(p, QRectF(0, 0, 256, 256), index);
    return image;
}

// The picture reduced to fit the screen (fractions truncated), then turned upright.
QImage Finish(QImage picture, int orientation, const QSize &screen) {
    // Example: a 4000 x 3000 picture on a 1920 x 1080 screen gives rw 2.08 and rh 2.78; the larger
    // height ratio wins and the target is 1440 x 1080. The comparison uses the picture as stored,
    // before it is turned.
    if (picture.isNull()) return picture;
    if (!screen.isEmpty() &&
        (picture.width() > screen.width() || picture.height() > screen.height())) {
        const double rw = double(picture.width()) / screen.width();
        const double rh = double(picture.height()) / screen.height();
        const QSize to = rw > rh ? QSize(screen.width(), std::max(1, int(picture.height() / rw)))
                                 : QSize(std::max(1, int(picture.width() / rh)), screen.height());
        picture = picture.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Orientation 6, 8 and 3 turn the picture 90, 270 and 180 degrees; any other value, 1
    // included, leaves it as it is.
    int turn = 0;
    if (orientation == 6) turn = 90;
    else if (orientation == 8) turn = 270;
    else if (orientation == 3) turn = 180;
    if (turn) picture = picture.transformed(QTransform().rotate(turn));
    // One form for drawing: no conversion at each paint.
    const QImage::Format f = picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32;
    return picture.format() == f ? picture : picture.convertToFormat(f);
}

// orientation is written only when a decode returns status 1; otherwise the caller keeps its own
// value.
QImage DecodeImage(TScanItem *item, const QString &path, const QSize &screen, int &orientation) {
    const ExtIdCard &card = *item->Card;
    TGetImageOptions options;
    options.PreviewFirst = false;
    options.PreviewFallback = true;
    options.JpegFlags = 0;
    // Transparent cards ask for premultiplied pixels, which Finish keeps as ARGB32 premultiplied.
    options.Premultiply = card.Transparent != 0;
    options.LoaderCode = int32_t(card.CodecViewer);
    TBitmapEx bitmap;
    TGetImageResult r;
    if (!screen.isEmpty()) {
        // A JPEG that is reduced to the screen anyway is decoded at the largest 1/2, 1/4 or 1/8
        // scale that still covers the screen: the shown picture is the same, the decoding
        // several times faster. Only the full picture is tried this way.
        TGetImageOptions scaled = options;
        scaled.JpegFlags = 1;
        scaled.MinWidth = screen.width();
        scaled.MinHeight = screen.height();
        scaled.PreviewFallback = false;
        r = GetImage(path, &card, bitmap, &scaled);
    }
    // When the scaled try was skipped or did not return 1, the full decode runs with the preview
    // fallback allowed.
    if (r.Status != 1) r = GetImage(path, &card, bitmap, &options);
    if (r.Status != 1) return QImage();
    orientation = AngleToOrientation(r.PictureAngle);
    return bitmap.ToImage();
}

// The thumbnail cache is written through ProcessVideo only when it is missing, using a local codec
// when none is given; the picture is then read back from that JPEG file, and null is returned if
// it is still missing.
QImage DecodeVideo(TScanItem *item, const QString &path, TAVcodec *codec) {
    std::unique_ptr<TAVcodec> own;
    if (!item->HasCachedThumbnail()) {
        if (!codec) {
            own = std::make_unique<TAVcodec>(nullptr, nullptr);
            codec = own.get();
        }
        TVideoSampleItem sample;
        sample.Item = item;
        sample.Path = path;
        sample.LogText = item->GetLogText(0);
        TVideoStreamInfo info{};
        codec->ProcessVideo(sample, info, false, true, 0);
    }
    if (!item->HasCachedThumbnail()) return QImage();
    QImageReader reader(item->GetThumbnailCachePath(), "jpeg");
    return reader.read();
}

// The card's viewer code picks the source of the cover: a shell thumbnail of at least 1920 x 1080,
// the codec's cover metadata, or TMetadataAudio for code 4096. Any other code gives a null image
// and so the placeholder.
QImage DecodeAudio(TScanItem *item, const QString &path, TAVcodec *codec) {
    const ExtIdCard &card = *item->Card;
    switch (card.CodecViewer) {
    case lcShellThumbnail: {
        TBitmapEx bitmap;
        TGetImageOptions options;
        options.MinWidth = 1920;
        options.MinHeight = 1080;
        options.LoaderCode = lcShellThumbnail;
        return GetImage(path, &card, bitmap, &options).Status == 1 ? bitmap.ToImage() : QImage();
    }
    case lcFFmpeg: {
        std::unique_ptr<TAVcodec> own;
        if (!codec) {
            own = std::make_unique<TAVcodec>(nullptr, nullptr);
            codec = own.get();
        }
        TMediaInfo info;
        if (codec->ProcessMetadata(path, info, miCover, true, card.FF) != 0 || !info.Cover)
            return QImage();
        return *info.Cover;
    }
    case 4096: {
        TMetadataAudio audio;
        if (audio.OpenFile(path) != 0) return QImage();
        TMediaInfo info;
        if (audio.GetMetadata(miCover, info) != 0 || !(info.Present & miCover) || !info.Cover)
            return QImage();
        return *info.Cover;
    }
    default: return QImage();
    }
}

} // namespace

// Values are copied only if at least one of the three fields is nonzero, and then all three are
// copied, zeros included.
TViewerSettings TViewerSettings::Current() {
    TViewerSettings s;
    // A settings store that was never loaded holds zeros: the defaults stand then.
    const bool loaded = GlobalSettings.CacheNumFilesMax != 0 || GlobalSettings.CacheBytesMax != 0 ||
                        GlobalSettings.Resize != 0;
    if (loaded) {
        s.CacheNumFilesMax = GlobalSettings.CacheNumFilesMax;
        s.CacheBytesMax = GlobalSettings.CacheBytesMax;
        s.Resize = GlobalSettings.Resize;
    }
    return s;
}

// Runs on the UI thread with the viewer's codec and on the decode-ahead thread with none. Only
// images set orientation, so video thumbnails and covers are never turned; other file types give a
// null image, which Finish returns unchanged.
QImage DecodeViewerPicture(TScanItem *item, TAVcodec *codec, const QSize &screen) {
    if (!item || !item->Card) return QImage();
    try {
        const QString path = item->CacheFile4Analysis(true);
        // A pipe or a device would block the viewer, or never end.
        if (!IsRegularFile(path)) return QImage();
        int orientation = 1;
        QImage picture;
        switch (item->Card->FT) {
        case FtImage: picture = DecodeImage(item, path, screen, orientation); break;
        case FtVideo: picture = DecodeVideo(item, path, codec); break;
        case FtAudio: picture = DecodeAudio(item, path, codec); break;
        default: break;
        }
        // Finish also reduces thumbnails and covers when a screen size is given.
        return Finish(std::move(picture), orientation, screen);
    } catch (const std::exception &e) {
        // A decoder that throws fails this file only: the placeholder is shown.
        if (gLogs)
            gLogs->Log("Viewer", __LINE__, "LoadPicture", QString::fromUtf8(e.what()), llWarning,
                       item->GetLogText(0));
    } catch (...) {
        if (gLogs)
            gLogs->Log("Viewer", __LINE__, "LoadPicture", "Decoder failed", llWarning,
                       item->GetLogText(0));
    }
    return QImage();
}

// The three images are built once, on the first call; an index out of range is clamped, so 5 gives
// the waveform.
const QImage &TfViewer::DefaultImage(int index) {
    static const QImage images[3] = {PlaceholderImage(0), PlaceholderImage(1), PlaceholderImage(2)};
    return images[std::clamp(index, 0, 2)];
}

TfViewer::TfViewer(int column, int row, TScanDrawGrid *grid, QWidget *parent,
                   TViewerSettings settings)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Window),
      grid_(grid), settings_(settings), column_(column), row_(row) {
    setObjectName(QStringLiteral("fViewer"));
    // The Delete key deletes the shown file as the grid's menu entry does, with its questions.
    OnDeleteRequest = [grid = QPointer<TScanDrawGrid>(grid)](TScanItem *item) {
        if (TGridMenu *menu = grid ? GridMenuOf(grid) : nullptr) menu->DeleteItem(item);
    };
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(15);
    setFont(f);
    const QColor back = BackColour(), font = FontColour();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Base, back);
    pal.setColor(QPalette::WindowText, font);
    setPalette(pal);
    setAutoFillBackground(true);

    // The picture widget is not resized by the scroll box: LayoutPicture sets its size, and the
    // box centres it while it is smaller than the area.
    sbPicture = new QScrollArea(this);
    sbPicture->setObjectName(QStringLiteral("sbPicture"));
    sbPicture->setFrameShape(QFrame::NoFrame);
    sbPicture->setWidgetResizable(false);
    sbPicture->setAlignment(Qt::AlignCenter);
    sbPicture->setPalette(pal);
    sbPicture->viewport()->setPalette(pal);
    sbPicture->viewport()->setAutoFillBackground(true);
    sbPicture->horizontalScrollBar()->setSingleStep(kScrollIncrement);
    sbPicture->verticalScrollBar()->setSingleStep(kScrollIncrement);
    sbPicture->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sbPicture->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The filter takes wheel events on the viewport for zooming; see eventFilter.
    sbPicture->viewport()->installEventFilter(this);
    // The keys are the viewer's: the scroll box would take the arrows and page keys for
    // itself (Ctrl+arrows scroll it through the viewer).
    sbPicture->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    auto *box = new TPictureBox(sbPicture);
    box->setObjectName(QStringLiteral("imPicture"));
    imPicture = box;
    sbPicture->setWidget(imPicture);
    // The scroll box fills its widget's background: a transparent picture shows the viewer's.
    imPicture->setAutoFillBackground(false);

    // A thin bar in the font colour that ShowNoMoreImage puts on the edge a key could not pass;
    // the next key release hides it.
    sNoMoreImage = new QFrame(sbPicture);
    sNoMoreImage->setObjectName(QStringLiteral("sNoMoreImage"));
    sNoMoreImage->setAutoFillBackground(true);
    QPalette bar = sNoMoreImage->palette();
    bar.setColor(QPalette::Window, font);
    sNoMoreImage->setPalette(bar);
    sNoMoreImage->hide();

    // Holds the state text of states 3 and 4 over the picture; CentreMessage places it after each
    // change.
    lMessage = new QLabel(sbPicture);
    lMessage->setObjectName(QStringLiteral("lMessage"));
    lMessage->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lMessage->setFixedWidth(kMessageWidth);
    lMessage->setAttribute(Qt::WA_TranslucentBackground);
    lMessage->setPalette(pal);
    QFont big = f;
    big.setPixelSize(28);
    lMessage->setFont(big);

    // Information strip of fixed height along the bottom; resizeEvent places it and gives the
    // scroll box the rest.
    pData = new QWidget(this);
    pData->setObjectName(QStringLiteral("pData"));
    pData->setFixedHeight(23);
    pData->setPalette(pal);
    pData->setAutoFillBackground(true);
    struct L {
        QLabel **label;
        const char *name;
        int left;
    };
    // Fixed left edges; the widths are set in resizeEvent.
    for (const L &l : {L{&lCell, "lCell", 24}, L{&lDimensions, "lDimensions", 176},
                       L{&lSize, "lSize", 301}, L{&lDate, "lDate", 418},
                       L{&lPathFilename, "lPathFilename", 546}}) {
        *l.label = new QLabel(pData);
        (*l.label)->setObjectName(QLatin1String(l.name));
        (*l.label)->setTextFormat(Qt::PlainText);
        (*l.label)->setPalette(pal);
        (*l.label)->move(l.left, 2);
    }
    // Video thumbnails and audio covers; without the media libraries those files show their
    // placeholder and the viewer still opens.
    try {
        // With a null codec_, every video or audio decode tries to make its own codec, and
        // DecodeViewerPicture turns a throw there into the placeholder.
        codec_ = std::make_unique<TAVcodec>(nullptr, nullptr);
    } catch (...) {
        codec_.reset();
    }
    // The window's date order, as the grid's cells show it.
    if (grid_ && grid_->DateOrder) DateOrder = grid_->DateOrder();
}

// The decode ahead still holds an item pointer, so it is finished before the cache goes away.
TfViewer::~TfViewer() {
    WaitForPrefetch();
    cache_.clear();
    pixels_ = 0;
}

// screen_, when set, overrides the screen. Example: a 1920 x 1080 screen at ratio 1.5 gives 2880 x
// 1620.
QSize TfViewer::ScreenSize() const {
    if (!screen_.isEmpty()) return screen_;
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return QSize();
    // Device pixels, so that a picture stays sharp on a scaled screen.
    return (QSizeF(s->size()) * s->devicePixelRatio()).toSize();
}

// Re-showing the current item after each resize lays the picture and the message out for the new
// size; a picture already in the cache is not decoded again.
void TfViewer::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    pData->setGeometry(0, height() - pData->height(), width(), pData->height());
    sbPicture->setGeometry(0, 0, width(), height() - pData->height());
    // The path label takes the rest of the width from its left edge, less 8 pixels, and never goes
    // below zero.
    const int room = std::max(0, width() - lPathFilename->x() - 8);
    for (QLabel *l : {lCell, lDimensions, lSize, lDate})
        l->resize(std::max(l->sizeHint().width(), 120), 19);
    lPathFilename->resize(room, 19);
    ShowItem(column_, row_);
}

// shown_ also keeps a placeholder's 256 x 256 image, so LayoutPicture sizes the widget by it; a
// null picture or a placeholder leaves no pixmap.
void TfViewer::SetPicture(const QImage &picture, int placeholder) {
    shown_ = picture;
    placeholder_ = placeholder;
    auto *box = static_cast<TPictureBox *>(imPicture);
    box->Placeholder = placeholder;
    box->Pixmap = picture.isNull() || placeholder >= 0 ? QPixmap() : QPixmap::fromImage(picture);
    box->update();
}

// adjustSize fits the height to the text, and the width is then fixed back; the label's top sits
// at the middle of the area.
void TfViewer::CentreMessage() {
    const QSize area = sbPicture->size();
    lMessage->adjustSize();
    lMessage->setFixedWidth(kMessageWidth);
    lMessage->move((area.width() - kMessageWidth) / 2, area.height() / 2);
}

// States 3 and 4 get a language string followed by a line break; every other state gives an empty
// text, which hides the message.
QString TfViewer::StateMessage(uint8_t state) {
    if (state == 3) return GetLangString(11285) + QStringLiteral("\r\n ");
    if (state == 4) return GetLangString(11286) + QStringLiteral("\r\n ");
    return QString();
}

QString TfViewer::SizeText(const TScanItem &item) {
    return SizeToStr(int64_t(item.ContentSize()), 2, QStringLiteral(" ")) + GetLangString(11041);
}

// Used by RecaptionViewers, so texts can change without a decode or a reset of the scroll
// position.
void TfViewer::SetCaptions() {
    // Only the texts: the picture and the place stay as they are.
    if (!item_) return;
    lMessage->setText(StateMessage(item_->Link ? item_->Link->State : 0));
    CentreMessage();
    lSize->setText(SizeText(*item_));
}

// Every open viewer of this grid among the top-level windows gets its texts refreshed.
void RecaptionViewers(const TScanDrawGrid *grid) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *viewer = qobject_cast<TfViewer *>(w); viewer && viewer->Grid() == grid)
            viewer->SetCaptions();
}

// Rows are counted from 1 over the visible groups; a row past the last does nothing. A picture is
// chosen by state, then the cache, then the decode ahead or a decode, then a placeholder; the
// position is stored afterwards, so Prefetch looks ahead from the new cell.
void TfViewer::ShowItem(int column, int row) {
    if (!grid_) return;
    const int rows = int(grid_->VisibleGroups.size());
    if (row > rows) return;
    TScanItem *item = grid_->GetItemAt(column, row);
    int count = 0;
    if (item) {
        const TGroupItems *group = item->Link ? item->Link->Group : nullptr;
        count = group ? group->CountVisibleItems() : 0;
        const uint8_t state = item->Link ? item->Link->State : 0;
        lMessage->setText(StateMessage(state));
        CentreMessage();
        const int ft = item->Card ? item->Card->FT : 0;
        lDimensions->setVisible(ft == FtImage || ft == FtVideo);
        lDimensions->setText(
            QStringLiteral("%1x%2").arg(item->Media().Width).arg(item->Media().Height));
        lPathFilename->setText(VisibleName(item->FullPath()));
        // The item's day is a day count, as in the grid's cells.
        lDate->setText(TScanDrawGrid::DayText(item->CriteriaDay(), DateOrder));
        lSize->setText(SizeText(*item));
        // Items in states 2 to 4 show an empty area without decoding anything; states 3 and 4 also
        // show their message.
        if (state >= 2 && state <= 4) {
            SetPicture(QImage(), -1);
        } else {
            auto it = cache_.find(item);
            if (it != cache_.end()) {
                SetPicture(it->second, -1);
            } else {
                const QImage picture = LoadPicture(item);
                if (!picture.isNull())
                    SetPicture(picture, -1);
                else {
                    // Audio uses the waveform, video the film strip, and everything else the
                    // picture drawing.
                    const int index = ft == FtAudio ? 2 : ft == FtVideo ? 1 : 0;
                    SetPicture(DefaultImage(index), index);
                }
            }
        }
    } else {
        SetPicture(QImage(), -1);
        for (QLabel *l : {lDimensions, lPathFilename, lDate, lSize}) l->clear();
    }
    column_ = column;
    row_ = row;
    item_ = item;
    // For example, "(3/7, 2/15)" is column 3 of a group's 7 visible items, on row 2 of 15.
    lCell->setText(QStringLiteral("(%1/%2, %3/%4)").arg(column).arg(count).arg(row).arg(rows));
    lCell->adjustSize();
    // false keeps the scroll position; only zoom changes recentre it.
    LayoutPicture(false);
    // Started after the picture is set, so decoding the next item overlaps with the viewing of
    // this one.
    Prefetch();
}

// Without Resize, the empty size skips both the scaled JPEG try and Finish's reduction, so
// pictures stay full size.
QImage TfViewer::LoadPicture(TScanItem *item) {
    QImage picture = TakePrefetched(item);
    if (picture.isNull())
        picture = DecodeViewerPicture(item, codec_.get(),
                                      settings_.Resize ? ScreenSize() : QSize());
    if (picture.isNull()) return picture; // nothing cached: the next display tries again
    CacheAdd(item, picture);
    return picture;
}

// Trimming before insertion leaves room for the new picture: with a limit of 10 and 10 held, one
// is evicted and the new one makes 10 again.
void TfViewer::CacheAdd(TScanItem *item, const QImage &picture) {
    TrimCache();
    // One picture per item: a replaced one leaves the total too.
    if (auto old = cache_.find(item); old != cache_.end())
        pixels_ -= int64_t(old->second.width()) * old->second.height();
    cache_[item] = picture;
    pixels_ += int64_t(picture.width()) * picture.height();
}

// Entries are evicted from the container's start. A CacheNumFilesMax of 0 empties the cache before
// every insertion, leaving only the newest picture.
void TfViewer::TrimCache() {
    auto evictFirst = [this] {
        auto first = cache_.begin();
        pixels_ -= int64_t(first->second.width()) * first->second.height();
        cache_.erase(first);
    };
    while (!cache_.empty() && cache_.size() >= uint32_t(settings_.CacheNumFilesMax)) evictFirst();
    // The pixel total is held to a third of CacheBytesMax: 300 000 000 allows 100 000 000 pixels,
    // about twelve 3000 x 2800 pictures.
    const int64_t limit = settings_.CacheBytesMax / 3;
    while (!cache_.empty() && pixels_ >= limit) evictFirst();
}

// Levels run from 1 to 20; the keys and the wheel keep the same range.
void TfViewer::SetZoomLevel(int level) {
    zoom_ = std::clamp(level, 1, 20);
    LayoutPicture(true);
}

// The picture's size and the area's are both multiplied by the zoom factor before FitInside, so
// the bound grows with the zoom together with the picture.
void TfViewer::LayoutPicture(bool recentre) {
    const float f = ZoomScale(zoom_);
    const QSize area = sbPicture->size();
    const int w = int(f * float(shown_.width())), h = int(f * float(shown_.height()));
    const int bw = int(f * float(area.width())), bh = int(f * float(area.height()));
    const QSize size = shown_.isNull() ? QSize(0, 0) : FitInside(w, h, bw, bh);
    imPicture->resize(size);
    if (recentre) {
        auto centre = [this] {
            QScrollBar *hs = sbPicture->horizontalScrollBar(), *vs = sbPicture->verticalScrollBar();
            hs->setValue(hs->maximum() / 2);
            vs->setValue(vs->maximum() / 2);
        };
        centre();
        // A scroll bar that appears narrows the area and changes the other one's range once the
        // scroll box has laid itself out again.
        QTimer::singleShot(0, this, centre);
    }
    CentreMessage();
    lMessage->raise();
    sNoMoreImage->raise();
}

// Edge 1 is the top, 2 the bottom, 3 the left and 4 the right. The bottom bar is 2 pixels high and
// the others 4 wide or high; the bottom and right bars are moved inside a visible scroll bar.
void TfViewer::ShowNoMoreImage(int edge) {
    const int W = sbPicture->width(), H = sbPicture->height();
    const bool hVisible = sbPicture->horizontalScrollBar()->isVisible();
    const bool vVisible = sbPicture->verticalScrollBar()->isVisible();
    const int s = hVisible ? sbPicture->horizontalScrollBar()->height() : 0;
    const int v = vVisible ? sbPicture->verticalScrollBar()->width() : 0;
    QRect r;
    switch (edge) {
    case 1: r = QRect(0, 0, W, 4); break;
    case 2: r = QRect(0, H - 2 - s, W, 2); break;
    case 3: r = QRect(0, 0, 4, H); break;
    case 4: r = QRect(W - 4 - v, 0, 4, H); break;
    default: return;
    }
    sNoMoreImage->setGeometry(r);
    sNoMoreImage->show();
    sNoMoreImage->raise();
}

void TfViewer::keyPressEvent(QKeyEvent *event) {
    if (!grid_) return QDialog::keyPressEvent(event);
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int dataRows = int(grid_ ? grid_->VisibleGroups.size() : 0);
    // Column 1 is always kept; another column is kept only if the target row has an item there.
    // Going from column 5 onto a row of three items lands on column 1.
    auto verticalTarget = [this](int target) {
        const int col = column_ == 1 || grid_->GetItemAt(column_, target) ? column_ : 1;
        ShowItem(col, target);
    };
    auto scrollBy = [this](bool horizontal, int by) {
        QScrollBar *bar = horizontal ? sbPicture->horizontalScrollBar()
                                     : sbPicture->verticalScrollBar();
        bar->setValue(bar->value() + by);
    };
    switch (event->key()) {
    case Qt::Key_Escape:
        // While a sound plays, the first Escape only stops it and a second one closes the viewer.
        if (MediaPlayerIsPlaying())
            MediaPlayerStop();
        else
            reject();
        return;
    case Qt::Key_Space: reject(); return;
    case Qt::Key_PageUp: ShowItem(1, 1); return;
    // The last visible row, column 1.
    case Qt::Key_PageDown: ShowItem(1, dataRows); return;
    case Qt::Key_End:
        // The last column is the visible item count of the current row's group.
        if (const TGroupItems *g = grid_->GetGroupAt(row_)) ShowItem(g->CountVisibleItems(), row_);
        return;
    case Qt::Key_Home: ShowItem(1, row_); return;
    case Qt::Key_Left:
        if (ctrl) scrollBy(true, -kScrollIncrement);
        else if (column_ >= 2) ShowItem(column_ - 1, row_);
        else ShowNoMoreImage(3);
        return;
    case Qt::Key_Up:
        if (ctrl) scrollBy(false, -kScrollIncrement);
        else if (row_ >= 2) verticalTarget(row_ - 1);
        else ShowNoMoreImage(1);
        return;
    case Qt::Key_Right:
        if (ctrl) scrollBy(true, kScrollIncrement);
        else if (grid_->GetItemAt(column_ + 1, row_)) ShowItem(column_ + 1, row_);
        else ShowNoMoreImage(4);
        return;
    case Qt::Key_Down:
        if (ctrl) scrollBy(false, kScrollIncrement);
        else if (row_ < dataRows) verticalTarget(row_ + 1);
        else ShowNoMoreImage(2);
        return;
    case Qt::Key_Delete:
        if (item_ && OnDeleteRequest) OnDeleteRequest(item_);
        return;
    case Qt::Key_P:
        if (item_ && item_->Card && item_->Card->FT == FtAudio) InternalPlayer(item_);
        return;
    case Qt::Key_Plus:
        // The keypad's + zooms in; the main keyboard's = / + key goes back to level 1.
        if (keypad) {
            if (zoom_ < 20) ++zoom_;
        } else {
            zoom_ = 1;
        }
        LayoutPicture(true);
        return;
    case Qt::Key_Equal:
        zoom_ = 1;
        LayoutPicture(true);
        return;
    case Qt::Key_Minus:
        // The main keyboard's minus key does nothing.
        if (keypad) {
            if (zoom_ > 1) --zoom_;
            LayoutPicture(true);
        }
        return;
    default: QDialog::keyPressEvent(event); return;
    }
}

// The edge bar stays visible while the key is held down.
void TfViewer::keyReleaseEvent(QKeyEvent *event) {
    if (sNoMoreImage->isVisible()) sNoMoreImage->hide();
    QDialog::keyReleaseEvent(event);
}

// Every wheel event on the viewport is consumed, horizontal ones too, so the wheel never scrolls
// the picture.
bool TfViewer::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sbPicture->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const int dy = wheel->angleDelta().y();
        if (dy > 0 && zoom_ < 20) ++zoom_;
        else if (dy < 0 && zoom_ > 1) --zoom_;
        if (dy != 0) LayoutPicture(true);
        return true; // zooming, not scrolling
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Decoding ahead ----

TScanItem *TfViewer::NextInReadingOrder() const {
    // The next column of the same row, otherwise column 1 of the next row; null after the last
    // item.
    if (!grid_) return nullptr;
    if (TScanItem *next = grid_->GetItemAt(column_ + 1, row_)) return next;
    return grid_->GetItemAt(1, row_ + 1);
}

// Nothing starts for an item that is already cached or already being decoded ahead, for items in
// state 2 or above, or for anything that is not an image.
void TfViewer::Prefetch() {
    TScanItem *next = NextInReadingOrder();
    if (!next || cache_.count(next) || ahead_.Item == next) return;
    if (next->Link && next->Link->State >= 2) return;
    // Pictures only: a video's thumbnail or an audio cover may be written by the grid's own
    // thumbnail thread at the same time.
    if (!next->Card || next->Card->FT != FtImage) return;
    // Only one decode ahead exists at a time: an unfinished one blocks the UI thread here until it
    // ends.
    WaitForPrefetch();
    ahead_.Item = next;
    const QSize screen = settings_.Resize ? ScreenSize() : QSize();
    // Its own decoder objects: the viewer's are used on the UI thread at the same time.
    ahead_.Picture = std::async(std::launch::async, [next, screen] {
        return DecodeViewerPicture(next, nullptr, screen);
    });
}

void TfViewer::WaitForPrefetch() {
    if (ahead_.Picture.valid()) ahead_.Picture.wait();
}

// get() blocks until the decode ahead ends. A decode started for another item is left in place, so
// it can still be taken later.
QImage TfViewer::TakePrefetched(TScanItem *item) {
    if (ahead_.Item != item || !ahead_.Picture.valid()) return QImage();
    QImage picture = ahead_.Picture.get();
    ahead_.Item = nullptr;
    return picture;
}

// ---- Opening ----

void ShowViewerAt(TScanDrawGrid *grid, int column, int row) {
    if (!grid) return;
    // The viewer lives on this stack frame; exec runs it modally and returns when it closes.
    TfViewer viewer(column, row, grid, nullptr);
    // Without a window manager nothing maximizes the window: it takes the screen's free area
    // of its own.
    if (const QScreen *screen = grid->screen() ? grid->screen() : QGuiApplication::primaryScreen())
        viewer.setGeometry(screen->availableGeometry());
    viewer.setWindowState(Qt::WindowMaximized);
    viewer.setFocus();
    viewer.exec();
}

// Items whose criteria have iMode 0 get no viewer.
bool ViewerOffered(const TScanItem &item) {
    return item.Criteria().iMode != 0;
}

void ShowViewer(TScanDrawGrid *grid, TScanItem *item) {
    if (!grid || !item || !ViewerOffered(*item)) return;
    // A row below 1 means the item has no cell in the grid.
    const auto [column, row] = grid->GetItemCell(item);
    if (row < 1) return;
    ShowViewerAt(grid, column, row);
}

// ---- The audio player ----

QString PlayerWavePath(const TScanItem *item) {
    // One WAV per item key, so a later play of the same item reuses the decoded file.
    return GetCacheFolder(QStringLiteral("Player")) + u'/' + item->KeyHex() + QStringLiteral(".wav");
}

// Returns 0 when a sound starts or the same sound is stopped, and 1 on any failure, which is
// logged once at the end.
int InternalPlayer(TScanItem *item) {
    if (!item) return 1;
    // The same sound asked for again while it plays: it stops.
    if (gMediaPlayer && MediaPlayerIsPlaying() && gMediaPlayer->PlayingId == item->KeyHex()) {
        MediaPlayerStop();
        return 0;
    }
    const QString wave = PlayerWavePath(item);
    try {
        // A WAV that already exists is played without decoding again.
        if (!IsRegularFile(wave)) {
            QDir().mkpath(GetCacheFolder(QStringLiteral("Player")));
            const QString path = item->CacheFile4Analysis(true);
            if (!IsRegularFile(path)) throw std::runtime_error("not a regular file");
            TAVcodec codec(nullptr, nullptr);
            TWaveBuffer buffer;
            if (DecodeAudioToWave(codec, path, buffer) != 0 || buffer.TotalFrames == 0)
                throw std::runtime_error("decoding failed");
            // Written under a temporary name: a half-written file is never played again.
            const QString part = wave + QStringLiteral(".part");
            if (SaveWaveBufferToFile(buffer, part) != 0) {
                QFile::remove(part);
                throw std::runtime_error("cannot write the WAV file");
            }
            // QFile::rename does not overwrite an existing file, so the old WAV is removed first.
            QFile::remove(wave);
            if (!QFile::rename(part, wave)) {
                QFile::remove(part);
                throw std::runtime_error("cannot write the WAV file");
            }
        }
        // A player that does not start falls through to the log and returns 1, as a caught
        // exception does.
        if (MediaPlayerPlay(wave, item->KeyHex()) == 0) return 0;
    } catch (...) {
    }
    if (gLogs)
        gLogs->Log("ScanGrid", __LINE__, "InternalPlayer", "Internal Player failed!!", llWarning,
                   item->GetLogText(2));
    return 1;
}
