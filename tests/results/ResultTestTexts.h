// The built-in English interface texts for one test (the result views and exports show
// "Results", unit names and captions from them); the previous table comes back afterwards.
#pragma once

#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <memory>

namespace resultstest {

class EnglishTexts {
public:
    EnglishTexts() : lang_(std::make_unique<TLangResources>(dir_.path(), "<Quellbrook>")) {
        lang_->SetSource(3);
        previous_ = gLangResources.exchange(lang_.get());
    }
    ~EnglishTexts() { gLangResources = previous_; }
    EnglishTexts(const EnglishTexts &) = delete;
    EnglishTexts &operator=(const EnglishTexts &) = delete;

private:
    qbtest::TempDir dir_;
    std::unique_ptr<TLangResources> lang_;
    TLangResources *previous_ = nullptr;
};

// Readable comparisons of lists of paths.
inline std::string J(const QStringList &list) {
    return list.join(QStringLiteral(", ")).toStdString();
}

} // namespace resultstest
