// Every test of this program sees the built-in file-type cards (no system types, an empty
// settings store) and the forced default settings, as the program's items do.
#include "filetypes/IdCards.h"
#include "platform/Registry.h"
#include "settings/GlobalSettings.h"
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
        if (gExtIdCards) return; // another file of this program installed them
        RegistryDefaults(true);
        dir_ = std::make_unique<qbtest::TempDir>();
        store_ = std::make_unique<platform::TRegistryStore>(dir_->file("settings.reg"));
        cards_ = std::make_unique<TExtIdCards>(TExtIdCardsSettings(), &types_, store_.get());
        gExtIdCards = cards_.get();
    }
    void TearDown() override {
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
};

testing::Environment *const gRenameTestCards =
    testing::AddGlobalTestEnvironment(new RenameTestCards);

} // namespace
