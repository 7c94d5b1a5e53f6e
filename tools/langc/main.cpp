// Build tool of the interface texts and packages, run by the build only:
//   qb_langc table SOURCE.txt OUT.lang          text source -> table file
//   qb_langc embed TABLE.lang OUT.cpp           table file -> the compiled-in table
//   qb_langc package 7ZZ OUT.lib INPUT...       files/folders -> 7-Zip archive with the package
//                                               password, combined with the package key
#include "startup/LangTable.h"
#include "startup/PackageKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>

namespace {

int Fail(const QString &text) {
    std::fprintf(stderr, "qb_langc: %s\n", qPrintable(text));
    return 1;
}

bool ReadAll(const QString &path, QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    data = f.readAll();
    return true;
}

bool WriteAll(const QString &path, const QByteArray &data) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(data);
    return f.commit();
}

int MakeTable(const QString &source, const QString &out) {
    QByteArray text;
    if (!ReadAll(source, text)) return Fail("cannot read " + source);
    std::map<uint16_t, QString> texts;
    QString error;
    if (!TLangTable::ParseSource(text, texts, &error)) return Fail(source + ": " + error);
    int codePage = 1252;
    if (const auto it = texts.find(8); it != texts.end()) {
        bool ok = false;
        codePage = it->second.toInt(&ok);
        if (!ok) return Fail(source + ": text 8 is not a code page number");
    }
    std::map<uint16_t, QString> stored;
    for (const auto &[id, clear] : texts) {
        const QString s = TLangTable::EncodeStored(clear, codePage);
        if (TLangTable::DecodeStored(s, codePage) != clear)
            return Fail(QStringLiteral("%1: text %2 does not survive code page %3")
                            .arg(source)
                            .arg(id)
                            .arg(codePage));
        stored.emplace(id, s);
    }
    if (!WriteAll(out, TLangTable::Build(stored))) return Fail("cannot write " + out);
    return 0;
}

int Embed(const QString &table, const QString &out) {
    QByteArray data;
    if (!ReadAll(table, data)) return Fail("cannot read " + table);
    QByteArray cpp = "// Generated from the English text source by qb_langc; do not edit.\n"
                     "#include <cstddef>\n\n"
                     "extern const unsigned char kOwnLangTable[];\n"
                     "extern const std::size_t kOwnLangTableSize;\n"
                     "alignas(4) const unsigned char kOwnLangTable[] = {\n";
    for (qsizetype i = 0; i < data.size(); ++i) {
        cpp += QByteArray::number(uchar(data[i]));
        cpp += (i % 24 == 23) ? ",\n" : ",";
    }
    cpp += "\n};\nconst std::size_t kOwnLangTableSize = " + QByteArray::number(data.size()) + ";\n";
    if (!WriteAll(out, cpp)) return Fail("cannot write " + out);
    return 0;
}

bool CopyInto(const QString &input, const QString &stage) {
    const QFileInfo info(input);
    if (info.isDir()) {
        QDirIterator it(input, QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        const QDir base(input);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = stage + '/' + base.relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(file, target)) return false;
        }
        return true;
    }
    return QFile::copy(input, stage + '/' + info.fileName());
}

int Package(const QString &sevenZip, const QString &out, const QStringList &inputs) {
    const QString stage = out + ".stage";
    const QString archive = out + ".7z";
    QDir(stage).removeRecursively();
    QFile::remove(archive);
    if (!QDir().mkpath(stage)) return Fail("cannot create " + stage);
    for (const QString &input : inputs)
        if (!CopyInto(input, stage)) return Fail("cannot copy " + input);
    QProcess p;
    p.setWorkingDirectory(stage);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sevenZip, {"a", "-t7z", "-mhe=on", "-bd", "-y",
                       QStringLiteral("-p") + QLatin1String(kPackagePassword),
                       QFileInfo(archive).absoluteFilePath(), "."});
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return Fail("7-Zip failed for " + out + ": " + QString::fromLocal8Bit(p.readAll()));
    QByteArray data;
    if (!ReadAll(archive, data)) return Fail("cannot read " + archive);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(uchar(data[i]) ^ kPackageKey[size_t(i) % kPackageKeyLength]);
    QDir(stage).removeRecursively();
    QFile::remove(archive);
    if (!WriteAll(out, data)) return Fail("cannot write " + out);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == "table") return MakeTable(args[1], args[2]);
    if (args.size() == 3 && args[0] == "embed") return Embed(args[1], args[2]);
    if (args.size() >= 4 && args[0] == "package") return Package(args[1], args[2], args.mid(3));
    return Fail("usage: table SOURCE OUT | embed TABLE OUT.cpp | package 7ZZ OUT.lib INPUT...");
}
