// Drawing on a painter (image-list icons with alpha, centred lines, shortened texts, filler
// blanks), small behaviours of edit and combo boxes, and the one sound player of the program.
// Used by the folder tree, the results grid and the main window. UI thread only.
#pragma once

#include "ui/ImageData.h"

#include <QFontMetrics>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;
class QPainter;

// Key colour of image-list drawing: pixels of this colour are the background.
constexpr uint32_t kTransparentKey = 0xFF00FF;
// The ellipsis of shortened texts.
inline const QString kEllipsis = QString(QChar(0x2026));

// Draws picture index of the list scaled into target. Mode 0: opaque copy (key-coloured pixels
// left out); 1: blended by its alpha; 2: blended when any pixel is not fully opaque, else as 0.
void DrawImageListAlpha(const TImageList &list, int index, QPainter &canvas, const QRect &target,
                        int mode);
// Each line centred; the block centred vertically, lines spacing pixels apart.
void DrawTextLines(QPainter &canvas, const QString &text, const QRect &rect, int spacing);
// The top of the first line as DrawTextLines places it.
int TextLinesTop(const QRect &rect, int lineCount, int lineHeight, int spacing);
// The text, or a shortened form with the ellipsis (start kept, or end kept) that fits maxWidth.
QString EllipsizeText(const QFontMetrics &metrics, int maxWidth, const QString &text,
                      bool keepStart);
// Blanks at most as wide as the text in the font, from the filler characters (a font named
// "Segoe Print" uses the space only).
QString FitTextToFont(const QFont &font, const QString &text);
// The longest run of the characters whose widths add up to at most target (see the .cpp).
QString FillWidthWithChars(const QList<QChar> &chars, const QList<int> &widths, int count,
                           int target);
// The size scaled to fit the box with its proportions (unchanged when it already fits).
QSize FitInside(int width, int height, int boxWidth, int boxHeight);
// The picture made to fill a box of logical size box on a screen of the given pixel ratio, with
// its proportions: as many pixels as the screen shows there, whatever ratio the picture was
// loaded for (a picture drawn for twice the pixels is not shown at half the size).
class QPixmap;
class QImage;
QPixmap PictureForBox(const QImage &picture, const QSize &box, qreal ratio);
// Grey text shown while the edit box is empty.
void SetCueBanner(QLineEdit *edit, const QString &text);
// Key filter of a decimal edit box: key becomes 0 when it may not be typed.
void FilterDecimalKey(const QLineEdit *edit, char16_t &key);
// Installs FilterDecimalKey on the edit box's typed characters.
void InstallDecimalKeyFilter(QLineEdit *edit);
// Replaces the texts of the first min(count, 6) items, keeping the selection.
void SetItemTexts(QComboBox *combo, const QStringList &texts);
void NoOperation();

// Modes of the media player, as the program compares them.
enum : int { mpNotReady = 0, mpStopped = 1, mpPlaying = 2, mpPaused = 3 };

// What plays the sound; the program's is Qt Multimedia, tests give a recording one.
class IMediaBackend {
public:
    virtual ~IMediaBackend() = default;
    // Each returns false with error set when the back end refuses.
    virtual bool Open(const QString &fileName, QString &error) = 0;
    virtual bool Play(QString &error) = 0;
    virtual void Stop() = 0;
    virtual void Close() = 0;
    virtual int Mode() const = 0;
};

std::unique_ptr<IMediaBackend> MakeQtMediaBackend();

class TMediaPlayerEx {
public:
    explicit TMediaPlayerEx(std::unique_ptr<IMediaBackend> backend);
    QString PlayingId; // what is playing (empty: the end-of-scan sound)
    QString FileName;
    QString LastError;
    IMediaBackend &Backend() { return *Backend_; }

private:
    std::unique_ptr<IMediaBackend> Backend_;
};

// The main window's player; null while there is none (then the functions below do nothing).
extern TMediaPlayerEx *gMediaPlayer;

// 0 when playing started, 1 when the player refused (its state is left as the error left it).
int MediaPlayerPlay(const QString &fileName, const QString &playingId);
void MediaPlayerStop();
bool MediaPlayerIsPlaying();
