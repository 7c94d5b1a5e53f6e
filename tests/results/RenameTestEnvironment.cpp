// Every test of this program sees the built-in file-type cards (no system types, an empty
// settings store), the forced default settings and the built-in English interface texts, as the
// program's items and windows do.
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
#include "startup/Lang.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class RenameTestNoSystemTypes : public IPerceivedTypes {
public:
    QList<TPerceivedTypeEntry> Enumerate() const override { return {}; }
};

class RenameTestCards : public testing::Environment {
public:
    void SetUp() override {
        langDir_ = std::make_unique<qbtest::TempDir>();
        if (!gLangResources.load()) {
            lang_ = std::make_unique<TLangResources>(langDir_->path(), "<Quellbrook>");
            lang_->SetSource(3);
            gLangResources = lang_.get();
        }
        if (gExtIdCards) return; // another file of this program installed them
        RegistryDefaults(true);
        dir_ = std::make_unique<qbtest::TempDir>();
        store_ = std::make_unique<platform::TRegistryStore>(dir_->file("settings.reg"));
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, store_.get());
        gExtIdCards = cards_.get();
    }
    void TearDown() override {
        if (lang_ && gLangResources.load() == lang_.get()) gLangResources = nullptr;
        lang_.reset();
        if (!cards_) return;
        gExtIdCards = nullptr;
        cards_.reset();
        store_.reset();
        dir_.reset();
    }

private:
    RenameTestNoSystemTypes types_;
    std::unique_ptr<qbtest::TempDir> dir_;
    std::unique_ptr<platform::TRegistryStore> store_;
    std::unique_ptr<TExtIdCards> cards_;
    std::unique_ptr<qbtest::TempDir> langDir_;
    std::unique_ptr<TLangResources> lang_;
};

testing::Environment *const gRenameTestCards =
    testing::AddGlobalTestEnvironment(new RenameTestCards);

} // namespace
