// Writes an Outlook message for the e-mail comparisons: a short text body and
// `count` attachments of `megabytes` in total, in 4096-byte sectors.
// Run: kest-mail-fixture OUT.msg MEGABYTES COUNT
#include "Support/OutlookMessage.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kest-mail-fixture OUT.msg MEGABYTES COUNT\n");
        return 2;
    }
    const std::size_t total = std::strtoull(argv[2], nullptr, 10) << 20;
    const std::size_t count = std::max<std::size_t>(1, std::strtoull(argv[3], nullptr, 10));
    MailFixtures::Outlook message;
    message.sectorShift = 12;
    message.subject = "benchmark message";
    message.senderName = "Sender";
    message.smtpAddress = "sender@example.com";
    message.senderAddress = "sender@example.com";
    message.to = "to@example.com";
    message.body = "body text\r\n";
    unsigned seed = 7;
    for (std::size_t i = 0; i < count; ++i) {
        std::string data(total / count, '\0');
        for (char& c : data) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
        message.attachments.push_back(
            {"file" + std::to_string(i) + ".bin", "application/octet-stream", std::nullopt, data});
    }
    std::ofstream(argv[1], std::ios::binary) << MailFixtures::outlookMessage(message);
    return 0;
}
