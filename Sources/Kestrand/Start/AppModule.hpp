#pragma once
#include "Kestrand/Start/AppRequest.hpp"
#include "Kestrand/Start/SessionKind.hpp"

namespace Kestrand {

// What the executable hands the application module once it has decided that
// a window system is there.
struct AppLaunch {
    SessionKind session = SessionKind::none;
    AppRequest request;
};

namespace AppModule {
inline constexpr const char* fileName = "kestrand-app.so";
inline constexpr const char* entryName = "kestrand_app_main";
using Entry = int (*)(int argc, char** argv, const AppLaunch& launch);
} // namespace AppModule

} // namespace Kestrand
