// test-label: one-look
// A listener that cannot start says why in the interface language alone: the system's own
// English sentence never follows the Korean or Japanese text.
#include "KestCore/Platform/Processes/MainQueue.hpp"
#include "KestCore/SystemKit/Phone/PhoneServer.hpp"
#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace KestCore;

TEST(PhoneFailureText, AnAddressTheMachineLacksIsSaidInTheInterfaceLanguage) {
    for (const char* language : KestTest::interfaceLanguages) {
        SCOPED_TRACE(language);
        const KestTest::InterfaceLanguage speaking(language);
        KestTest::TempFolder folder;
        auto main = std::make_shared<ManualMainQueue>();
        PhoneServer::Setup setup;
        setup.sharedFolder = folder / "Shared";
        setup.main = main;
        PhoneServer server(setup);
        std::vector<PhoneEvent> events;
        server.setOnEvent([&](const PhoneEvent& event) { events.push_back(event); });
        // A documentation address: no machine has it.
        server.start(NetworkAddress::Interface{"eth9", "192.0.2.1"});
        server.sync();
        main->runPending();
        ASSERT_EQ(events.size(), 1u);
        const auto* failed = std::get_if<PhoneEvents::Failed>(&events[0]);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->text(), L10n::t("phone.error", L10n::t("phone.error.noAddress")));
        if (std::string(language) != "en")
            EXPECT_FALSE(std::regex_search(failed->text(), std::regex("[A-Za-z]{3,}"))) << failed->text();
    }
}
