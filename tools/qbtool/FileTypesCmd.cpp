// qbtool card / codec / sniff / weight: the file-type tables, header sniffing and quality weights.
#include "Command.h"

#include "core/ExceptionEx.h"
#include "filetypes/CodecName.h"
#include "filetypes/IdCards.h"
#include "filetypes/ImageFormat.h"
#include "filetypes/MemoryMappedFile.h"
#include "filetypes/QualityWeights.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"

namespace {

// ParseId reads a number as hexadecimal after a "0x" or "0X" prefix and as decimal otherwise, so
// "0x1F" and "31" both give 31. It returns false on any text that toLongLong rejects, including a
// bare "0x".
bool ParseId(const QString &text, int64_t &out) {
    bool ok = false;
    out = text.startsWith("0x", Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                     : text.toLongLong(&ok, 10);
    return ok;
}

// The card of a file name or extension; the override record (if any) goes to stderr.
int RunCard(const QStringList &args) {
    // Usage errors exit with 2 and runtime failures with 1, the same as the other commands here.
    if (args.size() != 1) {
        qbtool::err() << "usage: qbtool card NAME\n";
        return 2;
    }
    try {
        RegistryDefaults(true); // the exclusion lists of a first start
        TExtIdCards cards;
        // The override log goes to stderr, so stdout carries only the card text.
        if (!cards.OverrideLog().isEmpty())
            qbtool::err()
                << "IdCards 1091 LoadFromIdCardsExtRegistry: Some ExtIdCard have been overloaded\n"
                << cards.OverrideLog();
        bool found = false;
        const ExtIdCard *card = cards.Find(args[0], &found);
        QString text;
        qbtool::out() << ExtIdCardToText(text, *card) << '\n';
        if (!found) qbtool::err() << "(no card of its own: the NONE card)\n";
        return 0;
    } catch (const platform::ERegistryException &e) {
        qbtool::err() << "card: " << e.Message() << '\n';
        return 1;
    }
}

int RunCodec(const QStringList &args) {
    int64_t id = 0;
    if (args.size() != 1 || !ParseId(args[0], id)) {
        qbtool::err() << "usage: qbtool codec ID\n";
        return 2;
    }
    TCodecIdCards cards;
    if (!cards.OverrideLog().isEmpty())
        qbtool::err()
            << "IdCards 1492 LoadFromIdCardsCodecRegistry: Some CodecIdCard have been overloaded\n"
            << cards.OverrideLog();
    bool found = false;
    // The parsed 64-bit ID is narrowed to int32 here and again for GetCodecName.
    const CodecIdCard *card = cards.Find(int32_t(id), &found);
    QString text, name;
    qbtool::out() << CodecIdCardToText(text, *card) << '\n';
    GetCodecName(name, int32_t(id));
    // The codec name and the default-card note go to stderr, and the card text goes to stdout. The
    // exit code is 0 even when no card matched.
    qbtool::err() << (name.isEmpty() ? QStringLiteral("(unknown codec)") : name)
                  << (found ? "" : " (the default card)") << '\n';
    return 0;
}

int RunSniff(const QStringList &args) {
    QString file;
    bool trailer = false;
    // Arguments may come in any order. The last argument that is not "--trailer" becomes the file,
    // even if it begins with "--".
    for (const QString &a : args) {
        if (a == "--trailer")
            trailer = true;
        else
            file = a;
    }
    if (file.isEmpty()) {
        qbtool::err() << "usage: qbtool sniff FILE [--trailer]\n";
        return 2;
    }
    try {
        TMemoryMappedFile f;
        f.Open(file, TMemoryMappedFile::kGenericRead, TMemoryMappedFile::kFileShareRead,
               TMemoryMappedFile::kOpenExisting, TMemoryMappedFile::kPageReadOnly,
               TMemoryMappedFile::kFileMapRead, 0, 0);
        const TMapWindow w = f.Map(0, 0);
        // The trailer flag is passed through unchanged. The result prints as uppercase
        // hexadecimal, so 255 prints "0xFF".
        const uint32_t r = DetectImageFormat(w.Data, w.Length, trailer);
        qbtool::out() << "0x" << QString::number(r, 16).toUpper() << '\n';
        return 0;
    } catch (const ExceptionEx &e) {
        // An empty file has no format.
        if (e.Description == "CreateFileMapping error") {
            qbtool::out() << "0x0\n";
            return 0;
        }
        qbtool::err() << "sniff: " << e.Description << " (error " << e.Code << ") " << e.Dump
                      << '\n';
        return 1;
    }
}

int RunWeight(const QStringList &args) {
    int64_t id = 0;
    if (args.size() != 2 || !ParseId(args[1], id)) {
        qbtool::err() << "usage: qbtool weight image|video|audio ID\n";
        return 2;
    }
    // w is left unset only on the unknown-kind branch, and that branch returns before w is read.
    float w;
    if (args[0] == "image")
        w = GetImageFormatWeight(uint32_t(id));
    else if (args[0] == "video")
        w = GetVideoCodecWeight(int32_t(id));
    else if (args[0] == "audio")
        w = GetAudioCodecWeight(int32_t(id));
    else {
        qbtool::err() << "weight: unknown kind '" << args[0] << "'\n";
        return 2;
    }
    // The value is printed with six significant digits, so 0.75 prints "0.75" and 1234567 prints
    // "1.23457e+06".
    qbtool::out() << QString::number(double(w), 'g', 6) << '\n';
    return 0;
}

} // namespace

// Each entry pairs the command word with its usage text and its handler.
QB_COMMAND("card", "card NAME", RunCard);
QB_COMMAND("codec", "codec ID", RunCodec);
QB_COMMAND("sniff", "sniff FILE [--trailer]", RunSniff);
QB_COMMAND("weight", "weight image|video|audio ID", RunWeight);
