// test-label: foundation-guard
// A test program runs in a home of its own, set up by the shared test main
// before any test: whatever a test stores lands there, never in the files of
// the user who runs the tests.
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Records/UserDefaults.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = fs::weakly_canonical(path), f = fs::weakly_canonical(folder);
    auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end();
}

} // namespace

TEST(TestHome, TheProgramStoresNothingInTheUsersHome) {
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const fs::path real = user->pw_dir;
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_FALSE(inside(home, real)) << home;
    EXPECT_TRUE(inside(home, fs::temp_directory_path())) << home;
    // The XDG folders fall to that home, for a program started with another HOME too.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        EXPECT_EQ(std::getenv(name), nullptr) << name << "=" << std::getenv(name);
    // Where window frames and the stores go.
    EXPECT_TRUE(inside(KestCore::UserDefaults::defaultPath(), home));
    EXPECT_TRUE(inside(KestCore::Paths::applicationFolder(), home));
    EXPECT_TRUE(inside(KestCore::Paths::cacheFolder(), home));
}
