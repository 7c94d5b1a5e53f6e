// qbtool hash: the content hash parts of a file, with the windows each walk reads.
#include "Command.h"

#include "core/ExceptionEx.h"
#include "filetypes/FileHash.h"
#include "settings/GlobalSettings.h"

#include "platform/FileSystem.h"

namespace {

int RunHash(const QStringList &args) {
    QString algo = "xxh3", file;
    int part = 2;
    bool trace = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A flag that takes a value but comes last, an unknown "--" flag and a second file name
        // all reach the error branch.
        if (a == "--algo" && i + 1 < args.size())
            algo = args[++i];
        else if (a == "--part" && i + 1 < args.size())
            part = args[++i].toInt();
        else if (a == "--trace-windows")
            trace = true;
        else if (!a.startsWith("--") && file.isEmpty())
            file = a;
        else {
            qbtool::err() << "hash: unexpected argument '" << a << "'\n";
            return 2;
        }
    }
    RegistryDefaults(true); // the window and gap curve of a first start
    THashSettings settings;
    if (algo == "crc32")
        settings.HashAlgo = int32_t(eHashAlgo::Crc32);
    else if (algo == "crc64")
        settings.HashAlgo = int32_t(eHashAlgo::Crc64);
    else if (algo == "murmur3")
        settings.HashAlgo = int32_t(eHashAlgo::Murmur3);
    else if (algo == "xxh3")
        settings.HashAlgo = int32_t(eHashAlgo::Xxh3);
    else {
        qbtool::err() << "hash: unknown algorithm '" << algo << "'\n";
        return 2;
    }
    // The algorithm is checked before this, so an unknown algorithm is reported even when no file
    // was given.
    if (file.isEmpty() || part < 1 || part > 3) {
        qbtool::err() << "usage: qbtool hash --algo crc32|crc64|murmur3|xxh3 --part 1|2|3 FILE "
                         "[--trace-windows]\n";
        return 2;
    }
    platform::FileFacts facts;
    if (platform::GetFileFacts(file, facts, true) != 0) {
        qbtool::err() << "hash: no such file: " << qbtool::PathText(file) << '\n';
        return 1;
    }
    // A FIFO, a device or a socket has no content to hash: refused, never a hash of nothing.
    if (!facts.isRegular) {
        qbtool::err() << "hash: not a regular file: " << qbtool::PathText(file) << '\n';
        return 1;
    }
    // The size is read once and passed to every hash pass.
    const uint64_t size = uint64_t(facts.size);
    try {
        uint64_t value = 0;
        // Parts 2 and 3 continue from part 1, as the comparison computes them.
        const uint64_t part1 =
            part == 1 ? 0 : ComputeFileHashPart(file, size, 1, nullptr, settings, nullptr);
        TWindowTrace tracer;
        int count = 0;
        if (trace) {
            if (part == 3 && HashAlgoChoice(settings.HashAlgo) == eHashAlgo::Xxh3)
                qbtool::out() << "gap " << SampleGap(size, settings) << '\n';
            // The tracer captures count by reference and is called once per window read, printing
            // that window's offset and length.
            tracer = [&count](uint64_t off, uint64_t len) {
                ++count;
                qbtool::out() << "window " << off << ' ' << len << '\n';
            };
        }
        value = ComputeFileHashPart(file, size, part, part == 1 ? nullptr : &part1, settings,
                                    nullptr, tracer);
        if (trace) qbtool::out() << "windows " << count << '\n';
        // CRC-32 prints as 8 hexadecimal digits and the other algorithms as 16, zero-padded. A
        // CRC-32 value of 0x1a2b prints "00001a2b".
        const int digits = HashAlgoChoice(settings.HashAlgo) == eHashAlgo::Crc32 ? 8 : 16;
        qbtool::out() << QString::number(value, 16).rightJustified(digits, '0') << '\n';
        return 0;
    } catch (const ExceptionEx &e) {
        qbtool::err() << "hash: " << e.Description << " (error " << e.Code << ") " << e.Dump
                      << '\n';
        return 1;
    }
}

} // namespace

QB_COMMAND("hash", "hash --algo crc32|crc64|murmur3|xxh3 --part 1|2|3 FILE [--trace-windows]",
           RunHash);
