// test-label: last-doors
// A request of a million files on the session bus, to the running application: refused by its
// count without holding on to its size, and the request after it is taken as ever.
#include "Kestrand/Platform/SingleInstance.hpp"
#include "QtSupport/SessionBus.hpp"
#include "Support/TestSupport.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QDBusMessage open(const QStringList& uris) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral(KEST_APP_ID), Kestrand::SingleInstance::objectPath(),
                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("Open"));
    call << uris << QVariantMap();
    return call;
}

// Resident memory in MiB.
long residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

} // namespace

TEST(HugeBusRequest, AMillionFilesAreRefusedByTheirCountAndTheNextOpenIsTaken) {
#if defined(__SANITIZE_THREAD__)
    // The whole application runs here, over Qt and GLib built without the sanitizer: it reports
    // their own locking as races and ends the application with its status.
    GTEST_SKIP() << "the application under ThreadSanitizer: its Qt and GLib are not instrumented";
#endif
    KEST_REQUIRE_PROGRAM("dbus-daemon");
    KestTest::IsolatedHome home;
    const KestTest::SessionBus bus(home.path());
    ASSERT_FALSE(bus.address.empty()) << KestTest::readText(home.path() / "bus.err");
    fs::create_directories(home.path() / ".local/share/Kestrand");
    std::ofstream(home.path() / ".local/share/Kestrand/defaults.json") << "{\"TraceDrag\": true}";
    // A Wayland session that is never opened: the offscreen platform needs no display.
    KestTest::Background app({KEST_PROGRAM},
                             {"DBUS_SESSION_BUS_ADDRESS=" + bus.address, "DISPLAY=", "WAYLAND_DISPLAY=kestrand-none",
                              "QT_QPA_PLATFORM=offscreen", "LANGUAGE=ko", "TMPDIR=" + home.path().string(),
                              "XDG_RUNTIME_DIR=" + home.path().string()},
                             home.path() / "app.err");
    QDBusConnection caller =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("huge-request"));
    ASSERT_TRUE(caller.isConnected()) << caller.lastError().message().toStdString();
    ASSERT_TRUE(KestTest::eventually(
        [&] { return caller.interface()->isServiceRegistered(QStringLiteral(KEST_APP_ID)).value(); }, 20s))
        << KestTest::readText(home.path() / "app.err");
    const fs::path picture = home.path() / "사진.png";
    std::ofstream(picture) << "x";
    const fs::path log = home.path() / ("Kestrand-interaction-" + std::to_string(app.pid) + ".log");
    const auto opened = [&] {
        const std::string said = KestTest::readText(log);
        int count = 0;
        for (std::size_t at = 0; (at = said.find(" shell collect files=1\n", at)) != std::string::npos; ++at) ++count;
        return count;
    };
    // A first file, taken once the application runs, so that what it holds next is its own at rest.
    EXPECT_EQ(caller.call(open({QString::fromStdString(picture.string())})).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(KestTest::eventually([&] { return opened() == 1; }, 10s)) << KestTest::readText(log);
    const long before = residentMiB(app.pid);

    // About 25 MB on the wire: read whole into lists first, it stayed as some 75 MiB more.
    QStringList many;
    many.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) many << QStringLiteral("/tmp/picture-%1.png").arg(i);
    const QDBusMessage refused = caller.call(open(many), QDBus::Block, 60000);
    many.clear();
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName().toStdString(), "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(refused.errorMessage().toStdString(), "more than 10000 files in one request");
    EXPECT_LT(residentMiB(app.pid) - before, 32) << "resident before: " << before << " MiB";

    const QDBusMessage taken = caller.call(open({QString::fromStdString(picture.string())}), QDBus::Block, 20000);
    EXPECT_EQ(taken.type(), QDBusMessage::ReplyMessage) << taken.errorMessage().toStdString();
    EXPECT_TRUE(KestTest::eventually([&] { return opened() == 2; }, 10s)) << KestTest::readText(log);
    QDBusConnection::disconnectFromBus(QStringLiteral("huge-request"));
    EXPECT_EQ(app.stop(), 0) << KestTest::readText(home.path() / "app.err");
}
