/*
 * Takes the document out of CMS signed data and writes it as the requested type. convert hands the
 * file to unwrap, which turns Base64 text into binary, opens the outer layer, follows signed data
 * nested inside it and passes the innermost content to a callback as a view. That view points into
 * the decoded message, so it lasts only as long as the callback. The callback writes the bytes
 * first and then, if the file name gives no known type, compares them with the target, because a
 * ZIP package is examined from the written file. libcrypto is reached through function pointers
 * held in one shared table.
 */
#include "KestCore/Engines/Docs/Fonts/DocP7MEngine.hpp"

#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocRun.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocTools.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/DocumentSniffer.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/Digest.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/Paths.hpp"
#include "KestCore/Platform/Base/SharedLibrary.hpp"
#include "KestCore/Platform/Text/Base64.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace KestCore {

namespace {

// Serves both as the list of edges and as the set of extensions that isTarget accepts from a file
// name, so a type added here changes both.
constexpr std::string_view targets = "pdf docx doc xlsx xls pptx odt ods xml txt rtf zip jpg png tiff html";
// Counts the layers opened after the outer one, so 4 allows five in all.
constexpr int nestedLayers = 4;

const char* const unreadable = "p7m 서명 구조를 읽지 못했어요.";
const char* const detached = "서명만 있고 본문이 없는(분리 서명) p7m이에요.";
const char* const noParser = "서명 해석기를 만들 수 없어요.";
const char* const mismatch = "서명과 본문이 맞지 않아요. 파일이 바뀌었을 수 있어요.";

// libcrypto is large and only signed files need it, so it is opened at the
// first one: starting the application loads none of it.
struct Crypto {
    decltype(&d2i_CMS_ContentInfo) decode = nullptr;
    decltype(&CMS_ContentInfo_free) freeCMS = nullptr;
    decltype(&CMS_get0_type) type = nullptr;
    decltype(&OBJ_obj2nid) nid = nullptr;
    decltype(&CMS_get0_content) content = nullptr;
    decltype(&ASN1_STRING_length) length = nullptr;
    decltype(&ASN1_STRING_get0_data) data = nullptr;
    decltype(&X509_STORE_new) newStore = nullptr;
    decltype(&X509_STORE_free) freeStore = nullptr;
    decltype(&BIO_new) newBIO = nullptr;
    decltype(&BIO_s_null) nullSink = nullptr;
    decltype(&BIO_free_all) freeBIO = nullptr;
    decltype(&CMS_verify) verify = nullptr;
    decltype(&ERR_get_error) nextError = nullptr;
    decltype(&ERR_clear_error) clearErrors = nullptr;
    // True only when every pointer above was found. Until then none of them may be called.
    bool loaded = false;
};

using SharedLibrary::bind;

// The library is looked up once per process, and a failed lookup is kept too: later calls get the
// same table with loaded still false.
const Crypto& crypto() {
    static const Crypto lib = [] {
        Crypto c;
        void* handle = Digest::cryptoLibrary();
        if (!handle) return c;
        c.loaded = bind(handle, "d2i_CMS_ContentInfo", c.decode) && bind(handle, "CMS_ContentInfo_free", c.freeCMS) &&
                   bind(handle, "CMS_get0_type", c.type) && bind(handle, "OBJ_obj2nid", c.nid) &&
                   bind(handle, "CMS_get0_content", c.content) && bind(handle, "ASN1_STRING_length", c.length) &&
                   bind(handle, "ASN1_STRING_get0_data", c.data) && bind(handle, "X509_STORE_new", c.newStore) &&
                   bind(handle, "X509_STORE_free", c.freeStore) && bind(handle, "BIO_new", c.newBIO) &&
                   bind(handle, "BIO_s_null", c.nullSink) && bind(handle, "BIO_free_all", c.freeBIO) &&
                   bind(handle, "CMS_verify", c.verify) && bind(handle, "ERR_get_error", c.nextError) &&
                   bind(handle, "ERR_clear_error", c.clearErrors);
        return c;
    }();
    return lib;
}

// The deleters go through the table as well. unique_ptr never calls a deleter on null, and an
// object can exist only once the table is loaded, so the pointers are set whenever these run.
struct FreeCMS {
    void operator()(CMS_ContentInfo* p) const { crypto().freeCMS(p); }
};
struct FreeStore {
    void operator()(X509_STORE* p) const { crypto().freeStore(p); }
};
struct FreeBIO {
    void operator()(BIO* p) const { crypto().freeBIO(p); }
};
using CMSPtr = std::unique_ptr<CMS_ContentInfo, FreeCMS>;
using StorePtr = std::unique_ptr<X509_STORE, FreeStore>;
using BIOPtr = std::unique_ptr<BIO, FreeBIO>;

enum class Failure { none, noParser, unreadable, detached, mismatch };

// Moving a layer hands over the CMS pointer without moving the object behind it, so content stays
// valid in the new layer. It must not be used after cms is gone.
struct Layer {
    Failure failure = Failure::none;
    CMSPtr cms;
    std::string_view content; // inside cms
};

// A failed check is a mismatch only when the library proved one: a missing
// signer certificate or an algorithm it does not know proves nothing.
bool provenMismatch() {
    // Reading the queue empties it, so this can be asked once per failed check. One inconclusive
    // entry outweighs a proven one: a verification failure queued with an unknown digest algorithm
    // sets both flags and gives false, and open then keeps the layer.
    bool proven = false;
    bool inconclusive = false;
    const Crypto& c = crypto();
    for (unsigned long code = c.nextError(); code != 0; code = c.nextError()) {
        const int library = ERR_GET_LIB(code);
        const int reason = ERR_GET_REASON(code);
        if (library == ERR_LIB_CMS && (reason == CMS_R_VERIFICATION_FAILURE || reason == CMS_R_CONTENT_VERIFY_ERROR))
            proven = true;
        else if (library == ERR_LIB_CMS &&
                 (reason == CMS_R_SIGNER_CERTIFICATE_NOT_FOUND || reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM ||
                  reason == CMS_R_UNSUPPORTED_CONTENT_TYPE || reason == CMS_R_NO_MATCHING_DIGEST ||
                  reason == CMS_R_UNKNOWN_ID))
            inconclusive = true;
        else if (library == ERR_LIB_EVP || reason == ERR_R_UNSUPPORTED) inconclusive = true;
    }
    return proven && !inconclusive;
}

Layer open(std::string_view bytes) {
    const Crypto& c = crypto();
    if (!c.loaded) return {Failure::noParser, {}, {}};
    // OpenSSL keeps its error queue per thread. Entries left by earlier calls would otherwise be
    // read by provenMismatch as if this message had caused them.
    c.clearErrors();
    Layer layer;
    // Decoding from memory reads DER and indefinite-length BER alike without
    // the whole-message copy a BIO reader makes first.
    const auto* next = reinterpret_cast<const unsigned char*>(bytes.data());
    // The decoder advances the pointer it is given, hence the separate variable. The structure it
    // returns holds its own copy of the data, which lets the caller drop the input afterwards.
    layer.cms.reset(c.decode(nullptr, &next, static_cast<long>(bytes.size())));
    if (!layer.cms || c.nid(c.type(layer.cms.get())) != NID_pkcs7_signed) {
        c.clearErrors();
        return {Failure::unreadable, {}, {}};
    }
    // A detached signature has a slot for the content but no string in it, so the pointer and what
    // it points to are both tested. Content of zero length is reported the same way.
    ASN1_OCTET_STRING** content = c.content(layer.cms.get());
    if (!content || !*content || c.length(*content) <= 0) return {Failure::detached, {}, {}};
    layer.content = {reinterpret_cast<const char*>(c.data(*content)), static_cast<std::size_t>(c.length(*content))};
    // No chain and no trust list: only the signature against the content.
    StorePtr store(c.newStore());
    // The check writes out the content as it reads it. The null sink discards that output, since
    // layer.content already shows the same bytes.
    BIOPtr sink(c.newBIO(c.nullSink()));
    if (!store || !sink) return {Failure::noParser, {}, {}};
    // The error queue is consulted only when the check does not return 1, and only a proven
    // mismatch refuses the layer.
    if (c.verify(layer.cms.get(), nullptr, store.get(), nullptr, sink.get(), CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) !=
            1 &&
        provenMismatch())
        return {Failure::mismatch, {}, {}};
    c.clearErrors();
    return layer;
}

[[noreturn]] void fail(Failure failure) {
    switch (failure) {
    case Failure::noParser: throw DocError(noParser);
    case Failure::detached: throw DocError(detached);
    case Failure::mismatch: throw DocError(mismatch);
    default: throw DocError(unreadable);
    }
}

// Gives the memory back; assigning an empty string would keep the capacity.
void release(std::string& bytes) { std::string().swap(bytes); }

// 0x30 is the tag that opens a DER or BER sequence and is also the character 0, so it has to be
// ruled out before the ASCII test. Base64 of such data starts with M instead: the top six bits of
// 0x30 are 12. Only the first 64 bytes are looked at.
bool looksLikeText(std::string_view bytes) {
    if (bytes.empty() || static_cast<unsigned char>(bytes[0]) == 0x30) return false;
    for (unsigned char c : bytes.substr(0, 64))
        if (c >= 0x80) return false;
    return true;
}

std::optional<std::string> fromText(std::string_view bytes) {
    std::string text = Unicode::repairedUTF8(bytes);
    // With a BEGIN line the lines starting with five hyphens are dropped and the rest joined.
    // Without one the whole text is taken as Base64.
    if (text.find("-----BEGIN") != std::string::npos) {
        std::string joined;
        std::size_t start = 0;
        // A text ending in a line break yields one last empty line, where start equals the size.
        // After it start is one past the size and the loop ends.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string_view line(text.data() + start, end - start);
            if (line.rfind("-----", 0) != 0) joined += line;
            start = end + 1;
        }
        text = std::move(joined);
    }
    // Removes spaces and the codes 9 to 13, which include the carriage returns left by CRLF lines,
    // because the strict decoder comes next.
    std::erase_if(text, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    return Base64::decodeStrict(text);
}

// One write of a whole large document ran at a fraction of the speed of
// writes of a mebibyte each here, so the document goes out in parts.
void writeInParts(const fs::path& path, std::string_view bytes) {
    constexpr std::size_t part = std::size_t{1} << 20;
    FileIO::writeThrough(path, [&](const fs::path& temporary) {
        // O_EXCL makes the open fail if the temporary file already exists. Errors name the final
        // path, which is the one the user knows.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) throw FileError(FileIO::describe(path, errno), errno);
        int error = 0;
        // substr shortens the last part by itself: 2.5 MiB goes out as two parts of 1 MiB and one
        // of half a MiB. The loop stops at the first error.
        for (std::size_t at = 0; at < bytes.size() && error == 0; at += part)
            error = FileIO::writeAll(fd, bytes.substr(at, part));
        // Closing can report a write error that came late, but it must not replace an earlier one.
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) throw FileError(FileIO::describe(path, error), error);
    });
}

bool isTarget(std::string_view type) {
    for (const FormatID& known : DocEdges::f(targets))
        if (known.raw == type) return true;
    return false;
}

// What a signed document's bytes show it to be, where its name does not say.
struct Kind {
    std::string format;    // "pdf", "docx", "png", "txt" ...; empty when unknown
    bool text = false;     // fits a .txt
    bool xml = false;      // fits a .xml
    bool zip = false;      // fits a .zip
    bool compound = false; // an OLE compound file: a .doc or a .xls
};

// Only the member names, and the few bytes of an OpenDocument's mimetype.
class PackageNames : public ArchiveReader::Sink {
public:
    bool begin(const ArchiveReader::Entry& entry) override {
        const std::string name = DocZipReader::normalize(entry.name);
        if (name.rfind("word/", 0) == 0) word = true;
        if (name.rfind("xl/", 0) == 0) sheet = true;
        if (name.rfind("ppt/", 0) == 0) slides = true;
        if (name == "[Content_Types].xml") ooxml = true;
        // Once a mimetype member has given some bytes, a later one of the same name is ignored.
        reading = name == "mimetype" && mimetype.empty();
        return reading;
    }
    void write(std::string_view chunk) override {
        // The bytes may come in several chunks, so the room left is worked out each time. 100
        // bytes are ample: the longest value compared in packageFormat has 46.
        if (reading && mimetype.size() < 100) mimetype.append(chunk.substr(0, 100 - mimetype.size()));
    }
    bool end() override {
        reading = false;
        return true;
    }
    bool word = false, sheet = false, slides = false, ooxml = false, reading = false;
    std::string mimetype;
};

// Reads the package from disk, so the content must already be written in full at this path.
std::string packageFormat(const fs::path& written) {
    PackageNames names;
    try {
        DocZipReader::read(written, nullptr, static_cast<std::int64_t>(DocZipReader::packageTotal), names);
    } catch (const DocError&) {
        return "zip"; // a damaged archive is still no document of another kind
    }
    const std::string_view odf = "application/vnd.oasis.opendocument.";
    if (names.mimetype.rfind(odf, 0) == 0) {
        // The rest of the mimetype must match exactly: a text-template is reported as zip, not
        // odt.
        const std::string_view sub = std::string_view(names.mimetype).substr(odf.size());
        if (sub == "text") return "odt";
        if (sub == "spreadsheet") return "ods";
        return "zip";
    }
    // The folder names alone prove nothing, since any archive may hold a word folder; the content
    // types member must be there too.
    if (names.ooxml && names.word) return "docx";
    if (names.ooxml && names.sheet) return "xlsx";
    if (names.ooxml && names.slides) return "pptx";
    return "zip";
}

Kind kindOf(std::string_view content, const fs::path& written) {
    const std::string head(content.substr(0, 4096));
    auto starts = [&](std::string_view magic) { return head.rfind(magic, 0) == 0; };
    using DocumentSniffer::Container;
    switch (DocumentSniffer::sniff(content)) {
    case Container::pdf: return {"pdf"};
    case Container::rtf: return {"rtf", true};
    case Container::zip:
    case Container::emptyZip: return {packageFormat(written), false, false, true};
    // The container does not tell a .doc from a .xls, so format stays empty and fits accepts
    // either target.
    case Container::compoundFile: return {"", false, false, false, true};
    case Container::unknown: break;
    }
    // Text first: a line such as "BMW ..." or "GIF ..." is no picture.
    std::string_view body = content;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    // The whole content is tested, not just the head, so a zero byte or ill-formed UTF-8 far into
    // the file still rules out text.
    const bool text = body.find('\0') == std::string_view::npos && Unicode::isValidUTF8(body);
    if (!text) {
        // UTF-16 text normally fails the test above because of its zero bytes, so its byte order
        // mark is checked here.
        if (starts("\xFF\xFE") || starts("\xFE\xFF")) return {"txt", true};
        return {DocText::imageExt(head, "")};
    }
    if (DocText::imageExt(head, "") == "svg") return {"svg", true, true};
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || body[first] != '<') return {"txt", true};
    // The cut at 1024 bytes can split a character, so the piece is repaired before it is
    // lowercased.
    const std::string lower = Unicode::lowercase(Unicode::repairedUTF8(std::string_view(head).substr(0, 1024)));
    const bool declared = body.substr(first, 5) == "<?xml";
    // HTML fits .xml only with an XML declaration. A page starting with <?xml and holding <html
    // fits html, txt and xml; one without the declaration fits html and txt.
    if (lower.find("<!doctype html") != std::string::npos || lower.find("<html") != std::string::npos)
        return {"html", true, declared};
    return {"xml", true, true};
}

// A kind can fit more than its own format: a docx fits docx and zip, and an svg, which is no
// target itself, fits txt and xml.
bool fits(const Kind& kind, const std::string& target) {
    return kind.format == target || (target == "txt" && kind.text) || (target == "xml" && kind.xml) ||
           (target == "zip" && kind.zip) || ((target == "doc" || target == "xls") && kind.compound);
}

std::string innerTypeMessage(const std::string& type) {
    return "서명 파일 안의 문서는 " + Unicode::uppercase(type) + " 형식이에요.";
}

} // namespace

const std::vector<ConversionEdge>& DocP7MEngine::edgeList() {
    static const std::vector<ConversionEdge> list = [] {
        std::vector<ConversionEdge> out;
        for (const FormatID& to : DocEdges::f(targets)) {
            ConversionEdge edge;
            edge.from = FormatID("p7m");
            edge.to = to;
            edge.cost = 5;
            edge.directOnly = true;
            out.push_back(std::move(edge));
        }
        return out;
    }();
    return list;
}

std::string DocP7MEngine::unwrap(std::string bytes) {
    std::string content;
    // The view dies with the layer inside the other overload, so the content is copied out here.
    unwrap(std::move(bytes), [&](std::string_view inner) { content = inner; });
    return content;
}

void DocP7MEngine::unwrap(std::string bytes, const std::function<void(std::string_view)>& use) {
    if (looksLikeText(bytes))
        if (auto decoded = fromText(bytes)) bytes = std::move(*decoded);
    Layer current = open(bytes);
    if (current.failure != Failure::none) fail(current.failure);
    // The decoded layer has its own copy, so keeping the input would hold a large document in
    // memory twice.
    release(bytes);
    for (int i = 0; i < nestedLayers && !current.content.empty() && current.content[0] == 0x30; ++i) {
        Layer inner = open(current.content);
        // A content that only looks like DER is the document itself; a
        // changed inner document is refused like an outer one.
        if (inner.failure == Failure::mismatch) fail(inner.failure);
        // Leaves current at the last layer that opened, whose content is then the document.
        if (inner.failure != Failure::none) break;
        // inner holds its own copy of the data, so freeing the outer message here does not touch
        // inner.content.
        current = std::move(inner);
    }
    use(current.content);
}

std::string DocP7MEngine::innerType(const fs::path& input) { return Paths::lowerExtension(input.filename().stem()); }

std::vector<fs::path> DocP7MEngine::convert(const ConvertRequest& request, const ProgressAction& progress,
                                            CancelToken&) const {
    DocRun::check(request, false);
    const fs::path produced = fs::absolute(request.work) / ("content." + request.edge.to.raw);
    // The document is written straight from the decoded message, never copied whole.
    unwrap(DocFiles::read(request.input, DocFiles::signedCap), [&](std::string_view content) {
        const std::string& to = request.edge.to.raw;
        const std::string type = innerType(request.input);
        // A name such as report.pdf.p7m is taken at its word.
        const bool named = isTarget(type);
        if (named && type != to) throw DocError(innerTypeMessage(type));
        writeInParts(produced, content);
        if (named) return;
        // Without a type in the name only the bytes tell, and a signed text
        // must not come out as a .pdf.
        const Kind kind = kindOf(content, produced);
        if (fits(kind, to)) return;
        // The file was written before its type was known, so a misfit is removed again. The error
        // code keeps a failed removal from hiding the message thrown next.
        std::error_code ignored;
        fs::remove(produced, ignored);
        if (!kind.format.empty()) throw DocError(innerTypeMessage(kind.format));
        throw DocError("서명 파일 안의 문서가 " + Unicode::uppercase(to) + " 형식이 아니에요.");
    });
    // Reached only when the callback accepted the content, since a refusal leaves through its
    // exception.
    DocRun::place(produced, request.output);
    if (progress) progress(1.0);
    return {request.output};
}

} // namespace KestCore
