// The program's own text scrambler and its byte buffers.
// - Log form: every log record is masked with a fresh 16-bit key; a two-unit header carries the
//   key and the length so that a reader can undo it (see LogReader.h).
// - Stored form: texts the program does not keep in plain (folder and product names, server
//   keys, field names) are compiled in as scrambled bytes and turned back at run time.
// - Byte buffers: theme pictures and package archives are kept combined with a repeating key;
//   the buffer operations load such a file, combine it and hand it on.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class QImage;

// A block of bytes from the general-purpose heap. No constructor of its own: set it empty with
// CharCrypt::BufferInit before the first use and release it with CharCrypt::BufferFree.
struct CharCryptBuffer {
    uint8_t *data;
    int32_t length;
};

class CharCrypt {
public:
    // Longest text the log form can carry: its length must fit the 16-bit header.
    static constexpr int32_t kMaxEncodeUnits = 65535;
    // Longest clear text of the stored form (an 8-bit count).
    static constexpr int32_t kMaxStoredBytes = 255;

    // Log form of a text of n UTF-16 units (n = -1: up to the terminating zero): header unit 0 is
    // key ^ M16 ^ n, unit 1 is key ^ M16, then the n scrambled units. With random, the key is
    // drawn afresh; without, it comes from the text's MD5, so a text always scrambles alike.
    // Throws ExceptionEx ("String not encoded! String too long") when n > 65535; out is then
    // left as it was.
    static QString &Encode(QString &out, const char16_t *text, int32_t n, bool random);
    static QString &EncodeText(QString &out, const QString &text, bool random);
    // Undoes Encode for one log form starting at units[0]; available is how many units may be
    // read. Returns the number of units the form takes (n + 2), or 0 when they are not all there.
    static qsizetype DecodeLogForm(const char16_t *units, qsizetype available, QString &out);

    // Clear text of a stored form: byte 0 is count ^ h, byte 1 is h = key ^ M8, then the count
    // scrambled bytes.
    static QByteArray &DecodeStored(QByteArray &out, const uint8_t *stored);
    // The stored form of up to 255 bytes (longer input is cut) with the given 8-bit key; the
    // build uses it to make the compiled-in texts.
    static QByteArray EncodeStored(const QByteArray &clear, uint8_t key);

    // Byte buffers: 0 is success, 1 failure; nothing throws.
    static void BufferInit(CharCryptBuffer &buffer);
    static void BufferFree(CharCryptBuffer &buffer);
    // Replaces the block by the whole file, opened read-only. A missing or empty file, one of
    // 2 GiB or more, or a read error gives 1 and leaves the previous block in place.
    static int LoadFile(CharCryptBuffer &buffer, const QString &path);
    // Writes the block as the whole file, through a temporary file renamed into place.
    static int SaveFile(const CharCryptBuffer &buffer, const QString &path);
    // XORs every byte with the repeating key, from the key's first byte. An empty key does nothing.
    static void XorBuffer(CharCryptBuffer &buffer, const QByteArray &key);
    // Loads the file, combines it with the key, writes it back and releases the block: a clear
    // file becomes combined and a combined one clear. A file that cannot be loaded stays as it is.
    static int LoadFileXored(CharCryptBuffer &buffer, const QString &path, const QByteArray &key);
    static int LoadFileXored(CharCryptBuffer &buffer, const QString &path, const uint8_t *key,
                             int32_t keyLength);
    // The image loads itself from the block as the given format ("PNG" for theme pictures).
    static int LoadIntoObject(const CharCryptBuffer &buffer, QImage &image,
                              const char *format = "PNG");
    // The image loads itself from the block, finding the format from the content.
    static int LoadPicture(const CharCryptBuffer &buffer, QImage &picture);
};
