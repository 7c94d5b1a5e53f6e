// The file-type code runs after the start-up has filled GlobalSettings. Every test of this
// program starts from the forced defaults, as on a first start; a test that changes a setting
// puts the defaults back before it ends.
#include "settings/GlobalSettings.h"

#include <gtest/gtest.h>

namespace {

class DefaultSettings : public testing::Environment {
public:
    void SetUp() override { RegistryDefaults(true); }
};

testing::Environment *const gDefaultSettings =
    testing::AddGlobalTestEnvironment(new DefaultSettings);

} // namespace
