// Fetches one link as a drop area does once the user said yes to its host (the drop's
// LinkTransfer), into a new import folder under DOWNLOADS, trusting only the certificates of
// CA. Prints the placed file's name as a JSON string, or "failed: " and the alert's text.
// Run: kest-link-fetch CA DOWNLOADS URL   (Benchmarks/phone-neighbours.sh runs it)
#include "KestCore/Platform/Base/UserError.hpp"
#include "KestCore/Platform/Records/Json.hpp"
#include "Kestrand/Integration/BrowserDrop.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kest-link-fetch CA DOWNLOADS URL\n");
        return 2;
    }
    namespace BrowserDrop = Kestrand::BrowserDrop;
    KestCore::HttpClient::trustOnlyForTests(argv[1]);
    BrowserDrop::Desk desk;
    desk.confirm = [](const QString&) { return true; };
    desk.alert = [](const QString& text) { std::printf("failed: %s\n", text.toUtf8().constData()); };
    desk.downloads = argv[2];
    try {
        const std::filesystem::path placed =
            BrowserDrop::LinkTransfer(BrowserDrop::folder(desk), {}, desk).fetch(argv[3]);
        std::printf("%s\n",
                    KestCore::JsonText::write(KestCore::Json(placed.filename().string()), {.indent = -1}).c_str());
    } catch (const KestCore::UserError& error) {
        std::printf("failed: %s\n", error.message().c_str());
        return 1;
    }
    return 0;
}
