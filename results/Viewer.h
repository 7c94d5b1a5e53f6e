// The full-screen viewer of the results grid: one file of the grid at a time (the picture of an
// image, the thumbnail of a video, the cover of an audio file) on a plain background, with a bar
// of facts at the bottom. The keys move inside a group and between groups, the wheel and the
// keypad zoom, the audio player plays the shown file. Decoded pictures are kept in a bounded
// cache while the viewer is open; the next file in reading order is decoded ahead on a thread of
// its own, so that stepping forward shows it at once. The grid's cursor is never changed.
//
// The cache counts 3 bytes per pixel against its byte budget, as the setting is defined; the
// pictures are held in 32-bit form, so the memory they take is a third above the budget.
#pragma once

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>

class QFrame;
class QLabel;
class QScrollArea;
class TAVcodec;
class TScanDrawGrid;
class TScanItem;

struct TViewerSettings {
    int32_t CacheNumFilesMax = 25;
    int32_t CacheBytesMax = 50000000;
    int32_t Resize = 1;
    // The settings as stored (the defaults where a value was never loaded).
    static TViewerSettings Current();
};

class TfViewer : public QDialog {
    Q_OBJECT
public:
    TfViewer(int column, int row, TScanDrawGrid *grid, QWidget *parent = nullptr,
             TViewerSettings settings = TViewerSettings::Current());
    ~TfViewer() override;

    void ShowItem(int column, int row);
    // The texts of the current language on the shown file (a language change).
    void SetCaptions();
    TScanDrawGrid *Grid() const { return grid_; }
    // The item's picture, decoded, reduced to the screen, turned upright and cached; null
    // image when none can be made (nothing is cached then).
    QImage LoadPicture(TScanItem *item);
    void CacheAdd(TScanItem *item, const QImage &picture);
    void TrimCache();
    void LayoutPicture(bool recentre);
    // 1 top, 2 bottom, 3 left, 4 right.
    void ShowNoMoreImage(int edge);
    void SetZoomLevel(int level);

    int Column() const { return column_; }
    int Row() const { return row_; }
    TScanItem *CurrentItem() const { return item_; }
    int ZoomLevel() const { return zoom_; }
    static float ZoomScale(int level) { return float(level - 1) * 0.25f + 1.0f; }
    size_t CacheCount() const { return cache_.size(); }
    int64_t PixelTotal() const { return pixels_; }
    bool IsCached(TScanItem *item) const { return cache_.count(item) != 0; }
    // What imPicture shows now (a placeholder for a file without a picture).
    const QImage &ShownPicture() const { return shown_; }
    // 0 image, 1 video, 2 audio while a placeholder is shown; -1 otherwise.
    int ShownPlaceholder() const { return placeholder_; }
    // The size the screen limits pictures to (tests set a small one).
    void SetScreenSize(const QSize &size) { screen_ = size; }
    // Waits until the picture decoded ahead (if any) is ready (tests and the benchmark).
    void WaitForPrefetch();
    // The three placeholders (256 x 256): 0 image, 1 video, 2 audio.
    static const QImage &DefaultImage(int index);

    // The Delete key: what the grid does with a delete request for the shown item (by default
    // the delete of the grid's menu for that file, when the grid has a menu).
    std::function<void(TScanItem *)> OnDeleteRequest;
    // The date order of the file date label (the main window's choice).
    int DateOrder = 0;

    QWidget *pData;
    QLabel *lCell, *lDimensions, *lSize, *lDate, *lPathFilename;
    QScrollArea *sbPicture;
    QWidget *imPicture;
    QFrame *sNoMoreImage;
    QLabel *lMessage;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static QString StateMessage(uint8_t state);
    static QString SizeText(const TScanItem &item);
    void SetPicture(const QImage &picture, int placeholder);
    void CentreMessage();
    void Prefetch();
    QImage TakePrefetched(TScanItem *item);
    QSize ScreenSize() const;
    TScanItem *NextInReadingOrder() const;

    TScanDrawGrid *grid_;
    TViewerSettings settings_;
    std::unique_ptr<TAVcodec> codec_;
    int column_, row_;
    TScanItem *item_ = nullptr;
    int zoom_ = 1;
    std::map<TScanItem *, QImage> cache_;
    int64_t pixels_ = 0;
    QImage shown_;
    int placeholder_ = -1;
    QSize screen_;
    struct Ahead {
        TScanItem *Item = nullptr;
        std::future<QImage> Picture;
    } ahead_;
};

// Decodes one file's picture for the viewer as LoadPicture does, without touching the cache:
// any thread. screen: the size pictures are reduced to (empty: no reduction).
QImage DecodeViewerPicture(TScanItem *item, TAVcodec *codec, const QSize &screen);

// The viewer is offered for the files of similar-media scans, not for identical content.
bool ViewerOffered(const TScanItem &item);
// Opens the viewer on the grid's cell of item (modal; freed when it closes); nothing for a
// file the viewer is not offered for.
void ShowViewer(TScanDrawGrid *grid, TScanItem *item);
void ShowViewerAt(TScanDrawGrid *grid, int column, int row);
// The viewers open on that grid take the texts of the current language.
void RecaptionViewers(const TScanDrawGrid *grid);

// The grid's audio player: decodes the item to a WAV file in the player's cache folder (once;
// a WAV already there is played again) and plays it. 0 playing; 1 failed (logged).
int InternalPlayer(TScanItem *item);
// The player's WAV file for an item.
QString PlayerWavePath(const TScanItem *item);
