// test-label: engines
#include "KestCore/Catalog/EngineCatalog.hpp"
#include "KestCore/Catalog/LegacyEngines.hpp"

#include <gtest/gtest.h>

#include <csignal>

using namespace KestCore;

// Builds two standard registries and checks that they list equal engines, family engines before
// recipe engines, yet keep separate priority orders, and that SIGPIPE is ignored afterwards.
TEST(EngineCatalog, EachCallBuildsAnIndependentRegistryAndIgnoresBrokenPipes) {
    auto first = EngineCatalog::standard();
    auto second = EngineCatalog::standard();
    ASSERT_NE(first, second);
    EXPECT_EQ(first->all(), second->all());
    EXPECT_EQ(first->allBatch(), second->allBatch());
    auto expected = EngineCatalog::conversion();
    for (const auto& engine : LegacyEngines::all(FormatRegistry::shared())) expected.push_back(engine);
    EXPECT_EQ(first->all(), expected);
    EXPECT_EQ(first->priorityOrder(), EngineRegistry::defaultPriorityOrder());
    // Emptying the first order must leave the second at its default.
    first->setPriorityOrder({});
    EXPECT_EQ(second->priorityOrder(), EngineRegistry::defaultPriorityOrder());

    struct sigaction current {};
    // A null new action only reads the current handler.
    sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}
