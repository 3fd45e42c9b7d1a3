/*
 * Unpacks a comic archive into numbered image files and turns those pages into other formats.
 * pages comes first: it filters the members, sorts them by name and renames the files into reading
 * order. pdf and text rely on that, since they hand an engine just the folder of the first page,
 * while epub and cbz walk the vector and write their packages themselves. pdfToCBZ needs no
 * unpacked pages and goes straight to the image engine.
 */
#include "KestCore/Engines/Docs/Books/DocComics.hpp"

#include "KestCore/Engines/Docs/Books/DocEpub.hpp"
#include "KestCore/Engines/Docs/Core/DocFiles.hpp"
#include "KestCore/Engines/Docs/Core/DocText.hpp"
#include "KestCore/Engines/Docs/Core/DocXML.hpp"
#include "KestCore/Engines/Docs/Core/DocZipReader.hpp"
#include "KestCore/Engines/Visual/Modules/ImageModule.hpp"
#include "KestCore/Engines/Visual/Raster/ImagePages.hpp"
#include "KestCore/Engines/Visual/Raster/VisionOCREngine.hpp"
#include "KestCore/Formats/DocError.hpp"
#include "KestCore/Formats/Packages/DocZipWriter.hpp"
#include "KestCore/Platform/Archives/ArchiveReader.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Text/NaturalOrder.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <algorithm>
#include <cstdio>

namespace KestCore {

namespace {

// "%04d" between a prefix and a suffix.
std::string numbered(const char* prefix, std::size_t n, std::string_view suffix) {
    // The prefixes used here are short literals, so prefix and digits fit the buffer; the suffix
    // is appended outside it and may have any length. numbered("p", 7, ".xhtml") gives
    // "p0007.xhtml".
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%04zu", prefix, n);
    std::string out(buffer);
    out.append(suffix);
    return out;
}

// Page members go to disk under numbers in archive order; everything else
// is passed over unread.
class PageSink : public ArchiveReader::Sink {
public:
    explicit PageSink(const fs::path& folder) : disk_(options(folder)) {}

    bool begin(const ArchiveReader::Entry& entry) override {
        const std::string name = DocZipReader::normalize(entry.name);
        // The test uses the normalized name, the same one that is stored in names and later
        // sorted.
        if (entry.type != ArchiveReader::EntryType::regular || !DocComics::isPage(name)) return false;
        ArchiveReader::Entry numbered = entry;
        // The file's name is the index its real name is about to get, so file "3" belongs to
        // names[3]. Members that share a name, or sit in nested folders, therefore cannot collide
        // on disk.
        numbered.name = std::to_string(names.size());
        // A member the disk sink refuses is not added to names, so its number goes to the next
        // page.
        if (!disk_.begin(numbered)) return false;
        names.push_back(name);
        return true;
    }
    void write(std::string_view chunk) override { disk_.write(chunk); }
    bool end() override { return disk_.end(); }

    std::vector<std::string> names;

private:
    static ArchiveReader::DiskSinkOptions options(const fs::path& folder) {
        ArchiveReader::DiskSinkOptions out;
        out.destination = folder;
        // Unpacked files and folders are open to their owner alone.
        out.fileMode = 0600;
        out.folderMode = 0700;
        return out;
    }
    ArchiveReader::DiskSink disk_;
};

// Loads a whole page into memory. epub and cbz call it inside their loops, so each string is
// released before the next page is read.
std::string pageBytes(const DocComics::Page& page) { return DocFiles::read(page.file, 512LL << 20); }

std::string pageExt(const std::string& bytes, const DocComics::Page& page) {
    // The extension has to come from the archive name, because the file on disk is named by number
    // and has none.
    return DocText::imageExt(bytes, DocZipReader::lowerExtension(page.name));
}

constexpr std::string_view xhtmlNS = "http://www.w3.org/1999/xhtml";

} // namespace

const std::set<std::string>& DocComics::imageExts() {
    static const std::set<std::string> exts{"jpg", "jpeg", "png",  "gif",  "webp", "bmp",
                                            "tif", "tiff", "avif", "heic", "jxl"};
    return exts;
}

// Each part of the path is checked, not just the last: "a/.cache/p1.jpg" and "__MACOSX/p1.jpg" are
// both rejected despite their extension.
bool DocComics::isPage(std::string_view path) {
    std::size_t start = 0;
    // For "a/b.jpg", 7 characters long, start goes 0, 2, 8 and the loop ends. With <=, a path
    // ending in a slash yields one more, empty part, which the test lets pass.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        const std::string_view part = path.substr(start, slash - start);
        if (!part.empty() && (part.front() == '.' || part == "__MACOSX")) return false;
        start = slash + 1;
    }
    return imageExts().count(DocZipReader::lowerExtension(path)) > 0;
}

// The returned pages point at files below folder, so that folder must stay until the last
// conversion has read them.
std::vector<DocComics::Page> DocComics::pages(const fs::path& archive, const fs::path& folder,
                                              const CancelToken* cancel) {
    const fs::path raw = folder / "unpacked";
    DocFiles::ensureFolder(raw);
    PageSink sink(raw);
    DocZipReader::read(archive, cancel, static_cast<std::int64_t>(DocZipReader::comicTotal), sink);
    if (sink.names.empty()) throw DocError(noPages);

    // Indices are sorted instead of the names because an index is also the file's name in raw.
    // Names {"b", "a"} give the order {1, 0}, so raw/1 becomes the first page. Equal names keep
    // their archive order.
    std::vector<std::size_t> order(sink.names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return NaturalOrder::less(sink.names[a], sink.names[b]); });

    // Renamed into reading order, so that the folder alone tells the order.
    const fs::path ordered = folder / "pages";
    DocFiles::ensureFolder(ordered);
    std::vector<Page> out;
    for (std::size_t index : order) {
        const fs::path from = raw / std::to_string(index);
        // A member without a file is skipped. Numbering by out.size() leaves no gap: if the second
        // of three is missing, the third becomes 00000002.
        if (!fs::is_regular_file(from)) continue;
        char name[32];
        // The zero padding makes plain name order equal number order: 00000002 sorts before
        // 00000010, while "10" would sort before "2".
        std::snprintf(name, sizeof name, "%08zu", out.size() + 1);
        const fs::path to = ordered / name;
        fs::rename(from, to);
        out.push_back({sink.names[index], to});
    }
    // Checked a second time, since names can be recorded without a single file being found.
    if (out.empty()) throw DocError(noPages);
    return out;
}

void DocComics::pdf(const std::vector<Page>& pages, const fs::path& to, CancelToken& cancel,
                    const std::function<void(double)>& progress) {
    if (pages.empty()) throw DocError("읽을 수 있는 이미지가 없어요.");
    ConvertRequest request;
    // The whole folder is the input, not the vector: passing a shortened list would still convert
    // every page in that folder. The edge names cbz as the source although the pages are already
    // unpacked.
    request.input = pages.front().file.parent_path();
    request.output = to;
    request.edge.from = FormatID("cbz");
    request.edge.to = FormatID("pdf");
    ImageModule::engine(ImagePagesEngine::engineID)
        .convert(
            request,
            [&](double f) {
                // The engine's 0 to 1 is mapped onto 0.2 to 1, so 0.5 is reported as 0.6 and the
                // first fifth stays free for earlier work.
                if (progress) progress(0.2 + 0.8 * f);
            },
            cancel);
}

void DocComics::text(const std::vector<Page>& pages, const fs::path& to, const PresetOptions& options,
                     CancelToken& cancel, const std::function<void(double)>& progress) {
    if (pages.empty()) throw DocError(noPages);
    const ConversionEngine& recogniser = ImageModule::engine(VisionOCREngine::engineID);
    // Asking for the status first lets an unavailable recogniser be reported with its own reason,
    // or the general text if it gives none, before any request is built.
    const EngineStatus status = recogniser.status();
    if (!status.available) throw DocError(status.reason.value_or(VisionOCREngine::noDataText));
    ConvertRequest request;
    request.input = pages.front().file.parent_path();
    request.output = to;
    // Unlike in pdf, the source format is the folder itself, and the mode selects recognition. The
    // folder's file names again carry the reading order.
    request.edge.from = FormatID::folder;
    request.edge.to = FormatID("txt");
    request.edge.mode = EdgeMode::ocr;
    request.options = options;
    // The engine's work folder lies beside the output and is not created here.
    request.work = to.parent_path() / "recognition";
    recogniser.convert(
        request,
        [&](double f) {
            if (progress) progress(0.2 + 0.8 * f);
        },
        cancel);
}

void DocComics::pdfToCBZ(const fs::path& pdf, const fs::path& to, int dpi, CancelToken& cancel,
                         const std::function<void(double)>& progress) {
    ConvertRequest request;
    request.input = pdf;
    request.output = to;
    request.edge.from = FormatID("pdf");
    request.edge.to = FormatID("cbz");
    PDFOptions options;
    options.renderDPI = dpi;
    request.options.pdf = options;
    // The engine does the whole job here, so progress is handed over unscaled.
    ImageModule::engine(ImagePagesEngine::engineID).convert(request, progress, cancel);
}

// Writes a fixed-layout book with one XHTML page per image. The loop adds each image and its page
// while it collects the manifest and spine, which go into content.opf at the end.
void DocComics::epub(const std::vector<Page>& pages, const std::string& title, const fs::path& to) {
    const std::string id = DocEpub::bookID();
    // Escaped once and used in both nav.xhtml and content.opf; a raw "&" or "<" in the title would
    // break their XML.
    const std::string name = DocXML::escape(title, true);
    DocZipWriter zip(to);
    // EPUB requires this entry to come first and uncompressed, so nothing may be added before it.
    zip.add("mimetype", "application/epub+zip", false);
    zip.add("META-INF/container.xml", DocEpub::containerXML(), true);
    std::string manifest, spine;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string bytes = pageBytes(pages[i]);
        const std::string ext = pageExt(bytes, pages[i]);
        // Used when the pixel size cannot be read from the bytes, since the page's viewport needs
        // numbers in any case.
        std::int64_t width = 1200, height = 1800;
        if (const auto size = DocText::pixelSize(bytes)) std::tie(width, height) = *size;
        std::string suffix = ext;
        suffix.insert(suffix.begin(), '.');
        // The path is relative to OEBPS, where the page lies too, so it serves as src and href
        // unchanged; just the archive entry gets the folder in front. The first PNG becomes
        // "images/p0001.png".
        const std::string image = numbered("images/p", i + 1, suffix);
        zip.add("OEBPS/" + image, bytes, false);
        const std::string file = numbered("p", i + 1, ".xhtml");
        std::string page = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
        page.append(xhtmlNS).append("\"><head><meta charset=\"utf-8\"/><title>").append(n);
        page.append("</title><meta name=\"viewport\" content=\"width=").append(std::to_string(width));
        page.append(", height=").append(std::to_string(height)).append("\"/><style>");
        // The image fills the viewport but keeps its proportions, leaving margins where the two
        // differ.
        page.append("html,body{margin:0;padding:0}img{width:100%;height:100%;object-fit:contain}");
        page.append("</style></head><body><img src=\"").append(image).append("\" alt=\"").append(n);
        page.append("\"/></body></html>");
        zip.add("OEBPS/" + file, page, true);
        manifest.append("<item id=\"img").append(n).append("\" href=\"").append(image).append("\" media-type=\"");
        // Just the first page's image is marked as the cover. The ids "img1" and "pg1" must stay
        // unique in the manifest, hence the two prefixes.
        manifest.append(DocText::mime(ext)).append(i == 0 ? "\" properties=\"cover-image\"/>" : "\"/>");
        manifest.append("<item id=\"pg").append(n).append("\" href=\"").append(file);
        manifest.append("\" media-type=\"application/xhtml+xml\"/>");
        // The idref has to repeat the page's manifest id, and the order of these entries is the
        // reading order.
        spine.append("<itemref idref=\"pg").append(n).append("\"/>");
    }
    std::string nav = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
    nav.append(xhtmlNS).append("\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><head><meta charset=\"utf-8\"/><title>");
    // The contents list has a single entry. Its target is the name the loop gives the first page,
    // so the two must change together.
    nav.append(name).append("</title></head><body><nav epub:type=\"toc\"><ol><li><a href=\"p0001.xhtml\">");
    nav.append(name).append("</a></li></ol></nav></body></html>");
    zip.add("OEBPS/nav.xhtml", nav, true);
    // unique-identifier refers to the id attribute of dc:identifier, so both must read "bookid".
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
                      "version=\"3.0\" unique-identifier=\"bookid\" prefix=\"rendition: "
                      "http://www.idpf.org/vocab/rendition/#\"><metadata "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"bookid\">";
    opf.append(id).append("</dc:identifier><dc:title>").append(name).append("</dc:title><dc:language>ko");
    opf.append("</dc:language><meta property=\"dcterms:modified\">").append(DocText::utcStamp());
    // Marks every page as fixed layout, which is what gives the viewport sizes written above their
    // meaning.
    opf.append("</meta><meta property=\"rendition:layout\">pre-paginated</meta><meta "
               "property=\"rendition:spread\">auto</meta></metadata><manifest><item id=\"nav\" href=\"nav.xhtml\" "
               "media-type=\"application/xhtml+xml\" properties=\"nav\"/>");
    // The spine refers to manifest ids, and both strings are complete only after the loop, so this
    // document is put together last.
    opf.append(manifest).append("</manifest><spine>").append(spine).append("</spine></package>");
    zip.add("OEBPS/content.opf", opf, true);
    zip.close();
}

// Drops the archive's names and folders and numbers the pages afresh, as "0001.jpg", "0002.png"
// and so on, so that name order follows the order of the vector.
void DocComics::cbz(const std::vector<Page>& pages, const fs::path& to) {
    DocZipWriter zip(to);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string bytes = pageBytes(pages[i]);
        std::string suffix = pageExt(bytes, pages[i]);
        suffix.insert(suffix.begin(), '.');
        zip.add(numbered("", i + 1, suffix), bytes, false);
    }
    // The package is closed after the last page has been added, because a ZIP's directory follows
    // its entries.
    zip.close();
}

} // namespace KestCore
