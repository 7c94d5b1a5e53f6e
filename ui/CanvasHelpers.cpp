/*
 * Paints on a QPainter: image-list pictures stretched into a rectangle, using alpha or a key
 * colour; centred text lines; texts shortened around an ellipsis by binary search; and runs of
 * blanks as wide as a text, found by a small dynamic program. It also computes sizes that fit
 * boxes and filters typed keys for edit boxes. Sound goes through gMediaPlayer, whose
 * IMediaBackend the MediaPlayer functions call; the Qt back end creates its player only at the
 * first Open.
 */
#include "ui/CanvasHelpers.h"

#include <QAudioOutput>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMediaPlayer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <vector>

// Nothing in this file creates or deletes the player. While it is null, MediaPlayerPlay returns 1,
// MediaPlayerStop does nothing and MediaPlayerIsPlaying gives false.
TMediaPlayerEx *gMediaPlayer = nullptr;

void DrawImageListAlpha(const TImageList &list, int index, QPainter &canvas, const QRect &target,
                        int mode) {
    if (index < 0 || index >= list.Count() || target.isEmpty()) return;
    const QImage source = list.Images[index].convertToFormat(QImage::Format_ARGB32);
    // The picture at the list's size, then stretched to the target's.
    const QImage stretched =
        source.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    // Any mode other than 1 or 2 takes the opaque path, as 0 does. Mode 2 scans only until the
    // first pixel below full alpha.
    bool blend = mode == 1;
    if (mode == 2)
        for (int y = 0; y < stretched.height() && !blend; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(stretched.constScanLine(y));
            for (int x = 0; x < stretched.width(); ++x)
                if (qAlpha(row[x]) < 255) {
                    blend = true;
                    break;
                }
        }
    if (blend) {
        canvas.drawImage(target.topLeft(), stretched);
        return;
    }
    // Opaque copy: the picture over the key colour, whose pixels are then left out.
    QImage keyed(stretched.size(), QImage::Format_ARGB32);
    // The picture is painted over this fill with the default source-over composition, so its
    // transparent pixels show the key and half-transparent ones are mixed with it.
    keyed.fill(QColor::fromRgb(kTransparentKey));
    {
        QPainter p(&keyed);
        p.drawImage(0, 0, stretched);
    }
    // fill stores the key with full alpha, so the comparison needs the alpha byte set. Any pixel
    // that ends up exactly this colour becomes fully transparent, including one drawn by the
    // picture itself.
    const QRgb key = 0xFF000000u | kTransparentKey;
    for (int y = 0; y < keyed.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if (row[x] == key) row[x] = 0;
    }
    canvas.drawImage(target.topLeft(), keyed);
}

// The block is lineCount lines and lineCount - 1 gaps, centred with integer division. Example: top
// 10, height 100, 3 lines of 20 and spacing 5 give a block of 70, so the first top is 10 + 30 / 2
// = 25. A block taller than the rect starts above its top.
int TextLinesTop(const QRect &rect, int lineCount, int lineHeight, int spacing) {
    return rect.top() + (rect.height() - spacing * (lineCount - 1) - lineCount * lineHeight) / 2;
}

void DrawTextLines(QPainter &canvas, const QString &text, const QRect &rect, int spacing) {
    if (text.isEmpty()) return;
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(breaks);
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast(); // a final line break ends the last line, it starts none
    const QFontMetrics metrics = canvas.fontMetrics();
    const int h = metrics.height();
    int top = TextLinesTop(rect, int(lines.size()), h, spacing);
    for (const QString &line : lines) {
        const int width = metrics.horizontalAdvance(line);
        const int left = rect.left() + (rect.width() - width) / 2;
        canvas.drawText(QRect(left, top, width, h),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
        top += h + spacing;
    }
}

QString EllipsizeText(const QFontMetrics &metrics, int maxWidth, const QString &text,
                      bool keepStart) {
    const int n = int(text.size());
    auto fits = [&](const QString &t) { return metrics.horizontalAdvance(t) <= maxWidth; };
    if (fits(text) || n < 2) return text; // a single character cannot be shortened
    if (keepStart) {
        // Longest beginning that fits with the ellipsis; lo always stands for an accepted length.
        int lo = 1, hi = n - 1;
        // Width is taken to grow with length. At least one character is kept, even when it and the
        // ellipsis together exceed maxWidth. Example with 10 characters: lo 1, hi 9; 5 fits, so lo
        // becomes 5; 7 does not, so hi becomes 7; 6 decides.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (fits(text.left(mid) + kEllipsis))
                lo = mid;
            else
                hi = mid;
        }
        return text.left(lo) + kEllipsis;
    }
    // Smallest start position whose ending fits; hi always stands for an accepted start (the
    // last two characters when nothing longer fits), lo for a refused one.
    int lo = 0, hi = std::max(0, n - 2);
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (fits(kEllipsis + text.mid(mid)))
            hi = mid;
        else
            lo = mid;
    }
    return kEllipsis + text.mid(hi);
}

QString FillWidthWithChars(const QList<QChar> &chars, const QList<int> &widths, int count,
                           int target) {
    count = std::min({count, int(chars.size()), int(widths.size())});
    if (target <= 0 || count <= 0) return QString();
    // best[x]: the greatest number of characters whose widths add up to exactly x (-1: none);
    // choice[x]: the last of them. Earlier candidates win ties.
    std::vector<int> best(size_t(target) + 1, -1), choice(size_t(target) + 1, -1);
    best[0] = 0;
    // Each width may be used any number of times. The tables cost target + 1 entries each, and the
    // loop takes target times count steps. Example: widths 4 and 3 with target 10 give best[10] =
    // 3, from 4 + 3 + 3.
    for (int x = 1; x <= target; ++x)
        for (int c = 0; c < count; ++c) {
            const int w = widths[c];
            if (w <= 0 || w > x || best[size_t(x - w)] < 0) continue;
            if (best[size_t(x - w)] + 1 > best[size_t(x)]) {
                best[size_t(x)] = best[size_t(x - w)] + 1;
                choice[size_t(x)] = c;
            }
        }
    // Without an exact total at target, the widest reachable total below it is used; when there is
    // none, x ends at 0 and the result is empty.
    int x = target;
    while (x > 0 && best[size_t(x)] < 0) --x;
    QString run;
    while (x > 0) {
        // choice is set wherever best is positive, so each step lands on another reachable total.
        // Example: 10 takes width 4, leaving 6, then width 3 twice; prepending orders them 3, 3,
        // 4.
        const int c = choice[size_t(x)];
        run.prepend(chars[c]);
        x -= widths[c];
    }
    return run;
}

// The target is the text's own advance, so the blanks are at most that wide. Among fillers of
// equal width in this font, the earlier one in the list wins.
QString FitTextToFont(const QFont &font, const QString &text) {
    static const QList<QChar> fillers = {QChar(0x0020), QChar(0x2000), QChar(0x2001),
                                         QChar(0x2002), QChar(0x2004), QChar(0x2005),
                                         QChar(0x2006), QChar(0x2007), QChar(0x200A)};
    const QFontMetrics metrics(font);
    const QList<QChar> chars =
        font.family() == QLatin1String("Segoe Print") ? QList<QChar>{QChar(0x0020)} : fillers;
    QList<int> widths;
    for (QChar c : chars) widths.append(metrics.horizontalAdvance(c));
    return FillWidthWithChars(chars, widths, int(chars.size()), metrics.horizontalAdvance(text));
}

// Never enlarges; the larger ratio decides which side meets the box. Example: 400 by 300 into 200
// by 200 gives ratios 2 and 1.5, so the result is 200 by 300 / 2 = 150, truncated.
QSize FitInside(int width, int height, int boxWidth, int boxHeight) {
    if (boxWidth >= width && boxHeight >= height) return QSize(width, height);
    if (boxWidth <= 0 || boxHeight <= 0) return QSize(0, 0); // nothing fits an empty box
    const double rw = double(width) / boxWidth;
    const double rh = double(height) / boxHeight;
    if (rw > rh) return QSize(boxWidth, int(height / rw));
    return QSize(int(width / rh), boxHeight);
}

// The box is turned into device pixels by ratio, the picture is scaled into them, and the ratio is
// set on the result. Example: box 100 by 50 at ratio 2 gives 200 by 100 pixels, so a 400 by 400
// picture becomes 100 by 100 pixels, shown as 50 by 50. Smaller pictures are enlarged.
QPixmap PictureForBox(const QImage &picture, const QSize &box, qreal ratio) {
    if (picture.isNull() || box.isEmpty()) return {};
    const qreal r = ratio > 0 ? ratio : 1.0;
    QImage scaled = picture.scaled(QSize(qRound(box.width() * r), qRound(box.height() * r)),
                                   Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(r);
    return QPixmap::fromImage(scaled);
}

void SetCueBanner(QLineEdit *edit, const QString &text) {
    if (edit) edit->setPlaceholderText(text); // shown while empty, also with the focus
}

// Characters below 32, such as backspace, always pass. Digits pass; '.' and ',' pass only while
// the text holds neither, so one separator of either kind is allowed in all.
void FilterDecimalKey(const QLineEdit *edit, char16_t &key) {
    if (key < 32) return;
    const bool separator = key == u'.' || key == u',';
    if (!(key >= u'0' && key <= u'9') && !separator) {
        key = 0;
        return;
    }
    if (separator && edit) {
        const QString text = edit->text();
        if (text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(','))) key = 0;
    }
}

namespace {

class TDecimalKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press, so the line edit never receives a refused character.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const QString text = keyEvent->text();
        if (text.size() != 1) return false; // navigation and editing keys carry no character
        char16_t key = text.at(0).unicode();
        FilterDecimalKey(qobject_cast<QLineEdit *>(watched), key);
        return key == 0;
    }
};

} // namespace

void InstallDecimalKeyFilter(QLineEdit *edit) {
    if (edit) edit->installEventFilter(new TDecimalKeyFilter(edit));
}

void SetItemTexts(QComboBox *combo, const QStringList &texts) {
    if (!combo) return;
    const int selected = combo->currentIndex();
    const int n = std::min({combo->count(), 6, int(texts.size())});
    for (int i = 0; i < n; ++i) combo->setItemText(i, texts[i]);
    combo->setCurrentIndex(selected);
}

void NoOperation() {}

namespace {

class TQtMediaBackend : public IMediaBackend {
public:
    bool Open(const QString &fileName, QString &error) override {
        if (!QFileInfo(fileName).isFile()) {
            error = QStringLiteral("File not found: ") + fileName;
            return false;
        }
        // Made at the first sound: a program that never plays one never loads the media stack.
        if (!Player) {
            Output = std::make_unique<QAudioOutput>();
            Player = std::make_unique<QMediaPlayer>();
            Player->setAudioOutput(Output.get());
        }
        Player->setSource(QUrl::fromLocalFile(fileName));
        if (Player->error() != QMediaPlayer::NoError) {
            error = Player->errorString();
            return false;
        }
        return true;
    }
    bool Play(QString &error) override {
        if (!Player) {
            error = QStringLiteral("No file is open");
            return false;
        }
        Player->play();
        if (Player->error() != QMediaPlayer::NoError) {
            error = Player->errorString();
            return false;
        }
        return true;
    }
    void Stop() override {
        if (Player) Player->stop();
    }
    void Close() override {
        if (Player) Player->setSource(QUrl());
    }
    int Mode() const override {
        if (!Player) return mpNotReady;
        switch (Player->playbackState()) {
        case QMediaPlayer::PlayingState: return mpPlaying;
        case QMediaPlayer::PausedState: return mpPaused;
        default: return Player->source().isEmpty() ? mpNotReady : mpStopped;
        }
    }

private:
    std::unique_ptr<QAudioOutput> Output;
    std::unique_ptr<QMediaPlayer> Player; // destroyed before its output
};

} // namespace

std::unique_ptr<IMediaBackend> MakeQtMediaBackend() {
    return std::make_unique<TQtMediaBackend>();
}

TMediaPlayerEx::TMediaPlayerEx(std::unique_ptr<IMediaBackend> backend)
    : Backend_(std::move(backend)) {}

int MediaPlayerPlay(const QString &fileName, const QString &playingId) {
    if (!gMediaPlayer) return 1;
    TMediaPlayerEx &player = *gMediaPlayer;
    // The id and file name are stored before trying, so after a refusal they name the refused
    // file. A failed Open skips Play. LastError is set only on failure, so it keeps an older
    // message after a success.
    player.PlayingId = playingId;
    player.FileName = fileName;
    QString error;
    if (!player.Backend().Open(fileName, error) || !player.Backend().Play(error)) {
        player.LastError = error;
        return 1;
    }
    return 0;
}

void MediaPlayerStop() {
    if (!gMediaPlayer) return;
    gMediaPlayer->Backend().Stop();
    gMediaPlayer->Backend().Close();
}

bool MediaPlayerIsPlaying() {
    return gMediaPlayer && gMediaPlayer->Backend().Mode() == mpPlaying;
}
