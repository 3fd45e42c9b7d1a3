#pragma once
#include "KestCore/SystemKit/Phone/HTTPParser.hpp"
#include "KestCore/SystemKit/Phone/PairingManager.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"

#include <memory>
#include <string>
#include <string_view>

// What the phone's browser may ask of the server: admission (Host, Origin,
// session cookie), the page, pairing, who-am-I, texts, clipboard texts,
// logout, the socket and the shared-folder rows. Runs on the server's thread.
namespace KestCore {

// The four shared-folder rows (files, preview, download, upload), for a
// request that already passed admission and names a paired device.
class PhoneFolderRoutes {
public:
    virtual ~PhoneFolderRoutes() = default;
    virtual void serve(PhoneServer& server, const HTTPRequestHead& head,
                       const std::shared_ptr<PhoneConnection>& connection, const PairedDevice& device) = 0;
};

namespace PhoneRoutes {

inline constexpr std::size_t maxPairBody = 1024;
inline constexpr std::size_t maxTextBody = 262144;
inline constexpr int pinLength = 6;
inline constexpr std::string_view plainType = "text/plain; charset=utf-8";
inline constexpr std::string_view jsonType = "application/json; charset=utf-8";
inline constexpr std::string_view htmlType = "text/html; charset=utf-8";

// Without folder routes their four rows answer 404 "Not found".
PhoneRouter router(std::shared_ptr<PhoneFolderRoutes> folders = nullptr);

// Admission, then the rows that need no pairing, then the 401 or `route`.
void handle(PhoneServer& server, const HTTPRequestHead& head, const std::shared_ptr<PhoneConnection>& connection,
            PhoneFolderRoutes* folders);
// The rows that need a paired device, in the table's order.
void route(PhoneServer& server, const HTTPRequestHead& head, const PairedDevice& device,
           const std::shared_ptr<PhoneConnection>& connection, PhoneFolderRoutes* folders);
// The answer to a pairing by link (redirect) or by PIN.
void finishPairing(PhoneServer& server, const PairingResult& result, const std::shared_ptr<PhoneConnection>& connection,
                   bool redirect);
// "iPhone", "iPad", "Android", "Mac" or "Windows" from the user agent, else "Browser".
std::string deviceName(const HTTPRequestHead& head);

std::string sessionCookie(std::string_view token);
std::string clearingCookie();
// Compact JSON; "{}" when the value cannot be written.
std::string jsonBody(const Json& value);

} // namespace PhoneRoutes
} // namespace KestCore
