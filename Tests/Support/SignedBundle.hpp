#pragma once
#include "Support/SigningKey.hpp"
#include "Support/TestSupport.hpp"

#include <string>
#include <sys/stat.h>

// Release bundles as the publisher makes them: a build folder's CMake cache
// for scripts/sign-bundle, a small bundle tree, and the signing itself.
namespace KestTest {

// A build folder whose CMake cache holds what scripts/sign-bundle reads.
inline fs::path buildFolder(const TempFolder& folder, const std::string& appID, const std::string& version,
                            const std::string& build) {
    const std::string name = "build-" + appID + "-" + version;
    folder.write(name + "/CMakeCache.txt", "# a cache\n//The application id\nKEST_APP_ID:STRING=" + appID +
                                               "\nCMAKE_PROJECT_VERSION:STATIC=" + version +
                                               "\nKEST_BUILD:STRING=" + build + "\n");
    return folder / name;
}

// A bundle with a program, a library, an odd name and an empty folder.
inline fs::path makeBundle(const TempFolder& folder, const std::string& name) {
    const fs::path bundle = folder / name;
    folder.write(name + "/Kestrand", "#!/bin/sh\necho new\n");
    ::chmod((bundle / "Kestrand").c_str(), 0755);
    folder.write(name + "/lib/libpart.so", std::string(5000, 'L'));
    folder.write(name + "/share/텍스트 \"a b'.txt", "words");
    fs::create_directories(bundle / "share/empty");
    return bundle;
}

// scripts/sign-bundle's exit status.
inline int signBundle(const fs::path& build, const fs::path& bundle, const SigningKey& key) {
    return runShell(quoted(fs::path(KEST_SOURCE_DIR) / "scripts/sign-bundle") + " " + quoted(build) + " " +
                    quoted(bundle) + " " + quoted(key.privatePem) + " 2>&1")
        .status;
}

} // namespace KestTest
