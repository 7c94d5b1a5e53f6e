// The built-in English interface texts for the length of a test (the commands' questions and
// the counters are compared by their words).
#pragma once

#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <memory>

namespace resultstest {

class EnglishTexts {
public:
    EnglishTexts() : lang_(std::make_unique<TLangResources>(dir_.path(), "<Quellbrook>")) {
        lang_->SetSource(3);
        gLangResources = lang_.get();
    }
    ~EnglishTexts() { gLangResources = nullptr; }

private:
    qbtest::TempDir dir_;
    std::unique_ptr<TLangResources> lang_;
};

// Readable comparisons of lists of paths.
inline std::string J(const QStringList &list) {
    return list.join(QStringLiteral(", ")).toStdString();
}

} // namespace resultstest
