// Python's strict readers of the four export formats, for tests that read an export back as
// another program would. Each reader fails (a test failure) on a file its format's strict
// decoder rejects: the CSV decoded from UTF-16, the HTML and JSON from UTF-8, the XML by the
// expat parser, each without any error handling, and no JSON string may hold a lone surrogate.
// What they give back is the exact bytes of every written file's folder and name, from the
// hex field beside a name where the export has one, from the name's text elsewhere.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>

namespace qbtest {

// Each prints "folderhex namehex" per written file; argv[1] the file, argv[2] the CSV separator.
inline const char *ExportReaderScript(const QString &format) {
    if (format == QLatin1String("csv"))
        return R"(
import csv, io, sys
text = open(sys.argv[1], 'rb').read().decode('utf-16')
rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=sys.argv[2]))
assert rows[0][0] == 'GroupId' and len(rows[0]) in (9, 11), rows[0]
hexed = len(rows[0]) == 11
assert not hexed or rows[0][9:] == ['Path (hex)', 'Filename (hex)'], rows[0]
val = lambda s, h: bytes.fromhex(h) if h else s.encode('utf-8')
for r in rows[1:]:
    assert len(r) == len(rows[0]), r
    print(val(r[1], r[9] if hexed else '').hex(), val(r[2], r[10] if hexed else '').hex())
)";
    if (format == QLatin1String("html"))
        return R"(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows = []; self.cell = None
    def handle_starttag(self, tag, attrs):
        if tag == 'tr': self.rows.append([])
        if tag == 'td':
            self.close()
            self.cell = ['', dict(attrs).get('data-hex')]
    def handle_endtag(self, tag):
        if tag in ('td', 'tr'): self.close()
    def close(self):
        if self.cell is not None: self.rows[-1].append(self.cell); self.cell = None
    def handle_data(self, data):
        if self.cell is not None: self.cell[0] += data
p = P()
p.feed(open(sys.argv[1], 'rb').read().decode('utf-8'))
p.close()
for r in p.rows:
    if not r: continue
    val = lambda c: c[1] if c[1] is not None else c[0].encode('utf-8').hex()
    print(val(r[1]), val(r[2]))
)";
    if (format == QLatin1String("xml"))
        return R"(
import sys, xml.etree.ElementTree as ET
def val(e):
    h = e.get('Hex')
    return bytes.fromhex(h) if h else (e.text or '').encode('utf-8')
for d in ET.parse(sys.argv[1]).getroot().iter('Duplicate'):
    print(val(d.find('Path')).hex(), val(d.find('Filename')).hex())
)";
    return R"(
import json, sys
doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))
def val(d, k):
    d[k].encode('utf-8')
    return bytes.fromhex(d[k + 'Hex']) if k + 'Hex' in d else d[k].encode('utf-8')
for g in doc['Export']:
    for d in g['Duplicates']:
        print(val(d, 'Path').hex(), val(d, 'Filename').hex())
)";
}

// The full paths' bytes (folder '/' name) that the strict reader of the format ("csv", "html",
// "xml", "json") finds in the file.
inline std::set<QByteArray> ReadExportedPaths(const QString &format, const QString &file,
                                              const QString &separator = QStringLiteral(",")) {
    QProcess p;
    p.start(QStringLiteral("python3"),
            QStringList{"-c", QString::fromUtf8(ExportReaderScript(format)), file, separator});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << format.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    std::set<QByteArray> paths;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> parts = line.split(' ');
        EXPECT_EQ(parts.size(), 2) << line.toStdString();
        if (parts.size() == 2)
            paths.insert(QByteArray::fromHex(parts[0]) + '/' + QByteArray::fromHex(parts[1]));
    }
    return paths;
}

} // namespace qbtest
