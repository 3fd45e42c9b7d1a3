/*
 * Builds the bytes of an Outlook message in memory from a plain description. outlookMessage turns
 * the fields that are set into named streams, packs fixed-size values into a property stream,
 * gives each attachment a storage of its own, and hands the finished tree to the compound file
 * writer. An unset field yields no stream, while an empty string still yields one, so a test can
 * tell missing from empty.
 */
#pragma once
#include "Support/CompoundFile.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace MailFixtures {

struct Attached {
    std::optional<std::string> name, mime, contentID, data;
};

// The parts of an Outlook message that the fixtures vary.
struct Outlook {
    // The sector size as a power of two: 9 gives 512-byte sectors.
    unsigned sectorShift = 9;
    bool wide = true; // 001F properties; 001E (UTF-8 bytes) otherwise
    std::optional<std::string> subject, senderName, smtpAddress, senderAddress, to, cc, body, html, headers;
    std::optional<std::uint64_t> deliveryTime;
    std::vector<Attached> attachments;
};

inline std::string propertyName(const std::string& id, bool wide) {
    return "__substg1.0_" + id + (wide ? "001F" : "001E");
}

// Starts with headerBytes zero bytes, then adds 16 bytes for each value: the tag at 0, the value's
// low half at 8 and its high half at 12. One value after a 32-byte header gives 48 bytes.
inline std::string fixedProperties(std::size_t headerBytes,
                                   const std::vector<std::pair<std::uint32_t, std::uint64_t>>& values) {
    std::string out(headerBytes, '\0');
    for (const auto& [tag, value] : values) {
        std::string record(16, '\0');
        KestTest::put32(record, 0, tag);
        KestTest::put32(record, 4, 6);
        KestTest::put32(record, 8, static_cast<std::uint32_t>(value));
        KestTest::put32(record, 12, static_cast<std::uint32_t>(value >> 32));
        out += record;
    }
    return out;
}

inline std::string outlookMessage(const Outlook& message) {
    using KestTest::CompoundNode;
    std::vector<CompoundNode> root;
    // Root and attachment texts both pass through here, so the ending of the name and the encoding
    // of the bytes change together.
    const auto text = [&](std::vector<CompoundNode>& into, const std::string& id, const std::optional<std::string>& v) {
        if (v)
            into.push_back(
                KestTest::stream(propertyName(id, message.wide), message.wide ? KestTest::unicodeProperty(*v) : *v));
    };
    text(root, "0037", message.subject);
    text(root, "0C1A", message.senderName);
    text(root, "5D01", message.smtpAddress);
    text(root, "0C1F", message.senderAddress);
    text(root, "0E04", message.to);
    text(root, "0E03", message.cc);
    text(root, "1000", message.body);
    text(root, "007D", message.headers);
    // The HTML goes in as raw bytes under one fixed name, whatever wide says.
    if (message.html) root.push_back(KestTest::stream("__substg1.0_10130102", *message.html));
    std::vector<std::pair<std::uint32_t, std::uint64_t>> fixed;
    if (message.deliveryTime) fixed.emplace_back(0x0E060040, *message.deliveryTime);
    // Header: reserved, next recipient and attachment ids, their counts.
    std::string properties = fixedProperties(32, fixed);
    // Attachments are numbered from 0, so the next free id equals the count: two attachments use 0
    // and 1, and both fields hold 2.
    KestTest::put32(properties, 20, static_cast<std::uint32_t>(message.attachments.size()));
    KestTest::put32(properties, 12, static_cast<std::uint32_t>(message.attachments.size()));
    root.push_back(KestTest::stream("__properties_version1.0", properties));
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
        const Attached& a = message.attachments[i];
        char suffix[16];
        // Eight upper-case hex digits, so the eleventh attachment ends in #0000000A.
        std::snprintf(suffix, sizeof suffix, "#%08X", static_cast<unsigned>(i));
        CompoundNode storage = KestTest::storage(std::string("__attach_version1.0_") + suffix, {});
        text(storage.children, "3707", a.name);
        text(storage.children, "370E", a.mime);
        text(storage.children, "3712", a.contentID);
        if (a.data) storage.children.push_back(KestTest::stream("__substg1.0_37010102", *a.data));
        // Attached by value.
        storage.children.push_back(KestTest::stream("__properties_version1.0", fixedProperties(8, {{0x37050003, 1}})));
        root.push_back(std::move(storage));
    }
    return KestTest::writeCompoundFile(root, message.sectorShift);
}

} // namespace MailFixtures
