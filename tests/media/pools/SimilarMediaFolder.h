// A folder of every media kind for whole similar-content runs: pictures with edited copies,
// three short videos each with a re-encoded and a trimmed copy, and sounds each with re-encoded
// copies. At sensibility 3 each original gathers exactly its own copies.
#pragma once

#include "../decode/MediaTestUtil.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <random>

namespace qbmediatest {

// A picture of random shapes; seed picks the picture.
inline QImage ShapesPicture(uint32_t seed, int w = 480, int h = 360) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    img.fill(QColor::fromRgb(rng() & 0xFFFFFF));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 14; ++i) {
        p.setBrush(QColor::fromRgb(rng() & 0xFFFFFF));
        p.setPen(Qt::NoPen);
        const int x = int(rng() % uint32_t(w)), y = int(rng() % uint32_t(h));
        const int rw = 30 + int(rng() % uint32_t(w / 2)), rh = 30 + int(rng() % uint32_t(h / 2));
        if (i % 2)
            p.drawEllipse(x - rw / 2, y - rh / 2, rw, rh);
        else
            p.drawRect(x - rw / 2, y - rh / 2, rw, rh);
    }
    return img;
}

// pN.jpg, pN_half.jpg (half size) and pN_q40.png for N = 1..originals; false on a write error.
inline bool WriteEditedPictures(const QString &dir, int originals = 3) {
    QDir().mkpath(dir);
    bool ok = true;
    for (int i = 1; i <= originals; ++i) {
        const QImage img = ShapesPicture(uint32_t(i));
        const QString base = dir + "/p" + QString::number(i);
        ok = img.save(base + ".jpg", "JPG", 85) && ok;
        ok = img.scaled(img.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .save(base + "_half.jpg", "JPG", 85) &&
             ok;
        ok = img.save(base + "_q40.png", "PNG") && ok;
    }
    return ok;
}

// videos/vN.mp4 with vN_re.avi (scaled, another codec) and vN_trim.mp4 (a second cut off the
// head, two off the tail); sounds/aN.wav with aN.mp3 and aN_48k.flac; N = 1..3.
inline bool WriteVideosAndSounds(const QString &root) {
    QDir().mkpath(root + "/videos");
    QDir().mkpath(root + "/sounds");
    const char *sources[3] = {"testsrc2=size=160x120:rate=10", "mandelbrot=size=160x120:rate=10",
                              "life=size=160x120:rate=10:seed=7:mold=10:ratio=0.2"};
    bool ok = true;
    for (int i = 1; i <= 3 && ok; ++i) {
        const QString v = root + "/videos/v" + QString::number(i);
        ok = RunFFmpeg({"-f", "lavfi", "-i", sources[i - 1], "-t", "12", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", v + ".mp4"}) &&
             RunFFmpeg({"-i", v + ".mp4", "-vf", "scale=128:96", "-c:v", "mpeg4", "-q:v", "6",
                        v + "_re.avi"}) &&
             RunFFmpeg({"-ss", "1", "-i", v + ".mp4", "-t", "9", "-c:v", "libx264",
                        v + "_trim.mp4"});
        const QString a = root + "/sounds/a" + QString::number(i);
        ok = ok &&
             RunFFmpeg({"-f", "lavfi", "-i",
                        "anoisesrc=seed=" + QString::number(i) +
                            ":d=16,lowpass=f=1500,lowpass=f=1500",
                        "-ar", "44100", a + ".wav"}) &&
             RunFFmpeg({"-i", a + ".wav", "-b:a", "128k", a + ".mp3"}) &&
             RunFFmpeg({"-i", a + ".wav", "-ar", "48000", a + "_48k.flac"});
    }
    return ok;
}

} // namespace qbmediatest
