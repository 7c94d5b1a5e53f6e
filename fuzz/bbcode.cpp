// BBCode renderer on arbitrary texts: every tag search and render stays inside the text, the
// rendered plain text never holds more characters than the input, and nothing recurses without
// bound. Needs an offscreen application for the rich text control.
#include "ui/Bbcode2richedit.h"

#include <QApplication>
#include <QTextEdit>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
QTextEdit *Edit() {
    static int argc = 1;
    static char name[] = "fuzz_bbcode";
    static char *argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QApplication>(argc, argv);
    }();
    static QTextEdit edit;
    return &edit;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 8192) return 0;
    QTextEdit *edit = Edit();
    edit->clear();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TBBCode2RichEdit writer(edit);
    const BBCodeTagMatch m = writer.FindNextTag(text);
    if (m.Tag >= 0 && !m.Error &&
        (m.OpenStart < 0 || m.OpenEnd >= text.size() || m.CloseEnd >= text.size()))
        __builtin_trap();
    writer.AddText(text, false);
    if (edit->toPlainText().size() > text.size()) __builtin_trap();
    return 0;
}
