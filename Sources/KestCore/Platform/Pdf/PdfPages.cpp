/*
 * Makes new PDF files from the pages of others: PdfEdit takes pages over as they are, PdfSheets
 * draws them as forms on new sheets, and PdfRewrite writes one file out again compacted, plain or
 * encrypted. The first two gather their changes in a State that keeps the source documents open,
 * because the pages it holds are handles into them. Nothing reaches the disk before a write, which
 * goes through PdfOutput. What qpdf throws on the way leaves through guarded as a PdfError.
 */
#include "KestCore/Platform/Pdf/PdfPages.hpp"

#include "KestCore/Platform/Pdf/PdfContentNames.hpp"
#include "KestCore/Platform/Pdf/PdfOutput.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"
#include "KestCore/Platform/Text/Numbers.hpp"
#include "KestCore/Platform/Text/Unicode.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <set>

namespace KestCore {

// Brings an angle to 0, 90, 180 or 270, rounding down to the quarter: 450 gives 90, 100 gives 90.
// The remainder of a negative number is negative, so a full turn is added first: -90 becomes 270.
int PdfQuiet::quarterTurn(long long degrees) {
    long long r = degrees % 360;
    if (r < 0) r += 360;
    return static_cast<int>(r - r % 90);
}

// The keys come without their slash, which is added here, and the values are UTF-8. The result is
// an object of `q` and can go only into that document's trailer; an indirect one, as the format
// asks of /Info.
QPDFObjectHandle PdfQuiet::infoDictionary(QPDF& q, const PdfInfo& info) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    for (const auto& [key, value] : info) dict.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
    return q.makeIndirectObject(dict);
}

// /Rotate may be inherited, so getAttribute looks through the page's ancestors too. Anything but
// an integer counts as no turn.
int PdfQuiet::turnOf(QPDFPageObjectHelper page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    return rotate.isInteger() ? quarterTurn(rotate.getIntValue()) : 0;
}

namespace {

// Runs `f` and gives back its result, with other standard exceptions turned into a PdfError of the
// same text. Guarded calls may nest, as place does with uprightSize: an inner PdfError passes the
// outer one unchanged.
template <class F> auto guarded(F f) -> decltype(f()) {
    try {
        return f();
    } catch (const PdfError&) {
        throw;
    } catch (const FileError&) {
        // A full disk is told as such, not as a PDF that could not be made.
        throw;
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
}

// A PDF rectangle may name any two opposite corners, so the smaller coordinates are taken as the
// origin: [612 792 0 0] gives x 0, y 0, width 612, height 792.
PdfBox boxOf(const QPDFObjectHandle::Rectangle& r) {
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::abs(r.urx - r.llx), std::abs(r.ury - r.lly)};
}

// A page without a crop box answers with its media box. The two false flags keep qpdf from writing
// a copy into the page for a mere look.
PdfBox cropOf(QPDFPageObjectHelper page) { return boxOf(page.getCropBox(false, false).getArrayAsRectangle()); }

// Content-stream numbers: never an exponent, whatever the locale.
std::string number(double value) { return Numbers::fixed(value, 4); }

std::string rectangle(const PdfBox& b) {
    return number(b.x) + " " + number(b.y) + " " + number(b.width) + " " + number(b.height) + " re";
}

// A page's fonts and drawings that its content never names removed, as
// qpdf's own pass removes them, from names read by the quick walk; false,
// with nothing changed, where the walk leaves the page to qpdf. A page that
// draws forms is qpdf's: their names reach into the page's resources.
bool keepNamed(QPDF& q, QPDFPageObjectHelper& page) {
    // Read without copying, so that a return of false further down leaves the page as it was.
    QPDFObjectHandle seen = page.getAttribute("/Resources", false);
    if (seen.isDictionary()) {
        QPDFObjectHandle drawings = seen.getKey("/XObject");
        if (drawings.isDictionary())
            for (auto item : drawings.ditems())
                if (item.second.isFormXObject()) return false;
    }
    // qpdf tells of damaged content by a warning and may go on with a part of it. Names missing
    // from such a part would look unused, so a count that rises during the read leaves the page to
    // qpdf.
    const std::size_t warned = q.numWarnings();
    Pl_Buffer bytes("page content");
    try {
        page.pipeContents(&bytes);
    } catch (const std::exception&) {
        return false;
    }
    if (q.numWarnings() != warned) return false;
    const std::shared_ptr<Buffer> content = bytes.getBufferSharedPointer();
    const std::optional<PdfContentNames::Names> names = PdfContentNames::find(
        content ? std::string_view(reinterpret_cast<const char*>(content->getBuffer()), content->getSize())
                : std::string_view());
    if (!names) return false;
    // The same copies qpdf makes, so that the page no longer shares what is cut from it.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    // True says that the page is dealt with, even if nothing was cut; false would start qpdf's own
    // pass.
    if (!resources.isDictionary()) return true;
    std::vector<QPDFObjectHandle> cut;
    std::set<std::string> known;
    for (const char* key : {"/Font", "/XObject"}) {
        QPDFObjectHandle dict = resources.getKey(key);
        if (!dict.isDictionary()) continue;
        // The copy of the resources is shallow: its inner dictionaries may still be those of other
        // pages, and cutting there would take fonts from pages that use them.
        dict = resources.replaceKeyAndGetNew(key, dict.shallowCopy());
        for (const std::string& name : dict.getKeys()) known.insert(name);
        cut.push_back(dict);
    }
    // A font or drawing named but not found: qpdf then removes nothing.
    for (const std::set<std::string>* used : {&names->fonts, &names->xobjects})
        for (const std::string& name : *used)
            if (!known.count(name)) return true;
    // A key stays if the content names it in any role, not just as a font or a drawing. The inner
    // loop runs over the set getKeys returned, not over the dictionary itself, so keys can be
    // removed meanwhile.
    for (QPDFObjectHandle& dict : cut)
        for (const std::string& key : dict.getKeys())
            if (!names->all.count(key)) dict.removeKey(key);
    return true;
}

} // namespace

// ---- PdfEdit ----

struct PdfEdit::State {
    // Declared before `pages`, and so destroyed after the handles that point into it.
    std::unique_ptr<QPDF> source;
    std::vector<QPDFPageObjectHelper> pages;
    std::unique_ptr<QPDF> out = PdfQuiet::document();
    // The pages of the document being made, by the position that append returns. After appendAll
    // they are the source's own pages.
    std::vector<QPDFPageObjectHelper> made;
    // Source indexes appended so far, to tell a page taken again.
    std::set<int> taken;
    // The document being made is the source itself, cut down to its pages
    // when written; `info` is its information dictionary then.
    bool inPlace = false;
    std::optional<QPDFObjectHandle> info;
};

PdfEdit::PdfEdit(const fs::path& source) : state_(std::make_unique<State>()) {
    guarded([&] {
        state_->source = PdfQuiet::read(source);
        state_->pages = QPDFPageDocumentHelper(*state_->source).getAllPages();
        // Gives the new document the catalogue and the empty page tree that addPage needs.
        state_->out->emptyPDF();
    });
}

PdfEdit::~PdfEdit() = default;

int PdfEdit::sourcePages() const { return static_cast<int>(state_->pages.size()); }

int PdfEdit::rotation(int index) const {
    return guarded([&] { return PdfQuiet::turnOf(state_->pages.at(std::size_t(index))); });
}

// Returns the position in the new document, which is what setRotation and setCropBox take, not the
// source index.
int PdfEdit::append(int index) {
    return guarded([&] {
        if (state_->inPlace) throw PdfError("the source's pages are already taken");
        QPDFPageObjectHelper page = state_->pages.at(std::size_t(index));
        // Appending 2, 5, 2 finds 2 already in the set the third time. The shallow copy is a page
        // object of its own, so one can be turned or cropped without the other.
        if (!state_->taken.insert(index).second) page = page.shallowCopyPage();
        QPDFPageDocumentHelper out(*state_->out);
        // False puts the page last, which is why back() below finds it.
        out.addPage(page, false);
        // The page as it lies in the new document: a copy, so the source stays as it was.
        state_->made.push_back(out.getAllPages().back());
        return static_cast<int>(state_->made.size()) - 1;
    });
}

// Takes every page without copying, so that later turns and crops change the loaded source itself.
// It cannot be mixed with append: write puts out either the source or the new document, not both.
void PdfEdit::appendAll() {
    guarded([&] {
        if (!state_->made.empty() || state_->inPlace) throw PdfError("pages already taken");
        state_->inPlace = true;
        state_->made = state_->pages;
    });
}

// The angle is the page's whole turn, not one added to what it had. Set on the page itself, it
// goes before an inherited /Rotate.
void PdfEdit::setRotation(int position, int degrees) {
    guarded([&] {
        state_->made.at(std::size_t(position))
            .getObjectHandle()
            .replaceKey("/Rotate", QPDFObjectHandle::newInteger(PdfQuiet::quarterTurn(degrees)));
    });
}

// The box has a corner and a size where PDF wants two corners: x 10, y 20, width 100, height 50
// becomes [10 20 110 70].
void PdfEdit::setCropBox(int position, const PdfBox& box) {
    guarded([&] {
        state_->made.at(std::size_t(position))
            .getObjectHandle()
            .replaceKey("/CropBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                        box.x, box.y, box.x + box.width, box.y + box.height)));
    });
}

void PdfEdit::carryInfo() {
    guarded([&] {
        QPDFObjectHandle info = state_->source->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return;
        // In place the dictionary waits in `info`, because write clears /Info from the source's
        // trailer with the rest. A new document needs a copy, since an object of one QPDF cannot
        // be used in another.
        if (state_->inPlace) state_->info = info;
        else state_->out->getTrailer().replaceKey("/Info", state_->out->copyForeignObject(info));
    });
}

// Replaces what carryInfo or an earlier setInfo chose. The dictionary is made in the document that
// will be written, hence the choice of `q`.
void PdfEdit::setInfo(const PdfInfo& info) {
    guarded([&] {
        QPDF& q = state_->inPlace ? *state_->source : *state_->out;
        const QPDFObjectHandle dict = PdfQuiet::infoDictionary(q, info);
        if (state_->inPlace) state_->info = dict;
        else q.getTrailer().replaceKey("/Info", dict);
    });
}

// Gives the pairs in the order of `keys`, leaving out those that are missing or not strings. After
// appendAll it has to be asked before write, which replaces the source's /Info.
PdfInfo PdfEdit::sourceInfo(const std::vector<std::string>& keys) const {
    return guarded([&] {
        PdfInfo out;
        QPDFObjectHandle info = state_->source->getTrailer().getKey("/Info");
        if (!info.isDictionary()) return out;
        for (const std::string& key : keys) {
            QPDFObjectHandle value = info.getKey("/" + key);
            if (value.isString()) out.emplace_back(key, value.getUTF8Value());
        }
        return out;
    });
}

void PdfEdit::write(const fs::path& to, FileIO::Durability durability, PdfOutput::Arrival arrival) {
    guarded([&] {
        if (!state_->inPlace) {
            // A document made anew is often a part of a few pages: its
            // dictionaries packed into one compressed stream, with a
            // compressed cross-reference, take less than the plain objects.
            PdfOutput::write(
                *state_->out, to, [](QPDFWriter& writer) { writer.setObjectStreamMode(qpdf_o_generate); }, durability,
                arrival);
            return;
        }
        // What a new document holds: a catalogue of the pages alone and the
        // chosen information; everything else of the source is no longer
        // reached, so it is not written.
        QPDF& q = *state_->source;
        QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
        catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
        // Read before the trailer is cleared: getRoot finds the old catalogue through /Root, which
        // the loop below removes.
        catalog.replaceKey("/Pages", q.getRoot().getKey("/Pages"));
        QPDFObjectHandle trailer = q.getTrailer();
        for (const std::string& key : trailer.getKeys())
            if (key != "/Size" && key != "/Encrypt") trailer.removeKey(key);
        trailer.replaceKey("/Root", q.makeIndirectObject(catalog));
        if (state_->info) trailer.replaceKey("/Info", *state_->info);
        // By default the writer encrypts its output as the source was encrypted; false gives a
        // plain file.
        PdfOutput::write(
            q, to, [](QPDFWriter& writer) { writer.setPreserveEncryption(false); }, durability, arrival);
    });
}

// Makes ready for another part of the same source without reading it again. Positions count from 0
// once more, and the information has to be set anew, as it lay in the old document's trailer.
// Refused after appendAll, where the source itself is the document being made.
void PdfEdit::startOver() {
    guarded([&] {
        state_->out = PdfQuiet::document();
        state_->out->emptyPDF();
        if (state_->inPlace) throw PdfError("the source was written in place");
        state_->made.clear();
        state_->taken.clear();
    });
}

// Cuts the source's pages, so with append it has to come first: pages already copied into the new
// document keep the resources they had then.
void PdfEdit::keepOnlyUsedResources() {
    guarded([&] {
        // Shared dictionaries are what make every part carry the whole
        // document; pages with resources of their own are left as they are.
        std::set<QPDFObjGen> met;
        bool shared = false;
        for (std::size_t i = 0; i < state_->pages.size() && !shared; ++i) {
            QPDFPageObjectHelper& page = state_->pages[i];
            // Inherited resources are every inheriting page's.
            if (!page.getObjectHandle().hasKey("/Resources")) shared = true;
            QPDFObjectHandle resources = page.getAttribute("/Resources", false);
            if (!resources.isDictionary()) continue;
            std::vector<QPDFObjectHandle> dictionaries{resources};
            for (const char* key : {"/XObject", "/Font", "/ExtGState", "/Pattern", "/Shading", "/ColorSpace"})
                dictionaries.push_back(resources.getKey(key));
            // A direct dictionary belongs to the one object that holds it; an indirect one can be
            // reached from several pages. If two pages both point at font dictionary 12 0, the
            // second insert fails and `shared` is set. A missing key gives a null, which is not
            // indirect.
            for (QPDFObjectHandle& d : dictionaries)
                if (d.isIndirect() && !met.insert(d.getObjGen()).second) shared = true;
        }
        if (!shared) return;
        // The search stops at the first sign of sharing, but the cut goes over all the pages,
        // those already looked at included.
        for (QPDFPageObjectHelper& page : state_->pages)
            if (!keepNamed(*state_->source, page)) page.removeUnreferencedResources();
    });
}

// ---- PdfSheets ----

struct PdfSheets::State {
    // Kept open until the sheets are written: qpdf fetches the stream data of a copied form from
    // its source only then.
    std::vector<std::unique_ptr<QPDF>> sources;
    // pages[s][i] is page i of sources[s]; addSource fills both together.
    std::vector<std::vector<QPDFPageObjectHelper>> pages;
    // The form drawing of each page used so far, already in the output.
    std::map<std::pair<int, int>, QPDFObjectHandle> forms;
    std::unique_ptr<QPDF> out = PdfQuiet::document();
    // The sheet being drawn. It joins the document's pages only in finishSheet.
    std::optional<QPDFPageObjectHelper> sheet;
    std::string content;
    // Counts on across sheets and kinds, so no name comes twice: a form, an image and a form get
    // /Fx1, /Im2 and /Fx3.
    int names = 0;
    // Made by the first invisibleText and shared by the sheets after it; the font file of later
    // calls is not read.
    std::optional<QPDFObjectHandle> hiddenFont;

    // Turns the gathered operators into the sheet's content stream and appends the page. Does
    // nothing when no sheet is open, as at the first beginSheet; the reset keeps a sheet from
    // being added twice.
    void finishSheet() {
        if (!sheet) return;
        sheet->getObjectHandle().replaceKey("/Contents", QPDFObjectHandle::newStream(out.get(), content));
        QPDFPageDocumentHelper(*out).addPage(*sheet, false);
        sheet.reset();
        content.clear();
    }
};

PdfSheets::PdfSheets() : state_(std::make_unique<State>()) {
    guarded([&] { state_->out->emptyPDF(); });
}

PdfSheets::~PdfSheets() = default;

int PdfSheets::addSource(const fs::path& file) {
    return guarded([&] {
        std::unique_ptr<QPDF> q = PdfQuiet::read(file);
        state_->pages.push_back(QPDFPageDocumentHelper(*q).getAllPages());
        // Moves the pointer, not the document, so the page handles taken above stay good.
        state_->sources.push_back(std::move(q));
        return static_cast<int>(state_->sources.size()) - 1;
    });
}

int PdfSheets::pageCount(int source) const { return static_cast<int>(state_->pages.at(std::size_t(source)).size()); }

// The size as a reader sees the page: a crop box of 612 by 792 turned by 90 gives 792 by 612.
std::pair<double, double> PdfSheets::uprightSize(int source, int index) const {
    return guarded([&] {
        QPDFPageObjectHelper page = state_->pages.at(std::size_t(source)).at(std::size_t(index));
        const PdfBox box = cropOf(page);
        if (PdfQuiet::turnOf(page) % 180 != 0) return std::pair{box.height, box.width};
        return std::pair{box.width, box.height};
    });
}

// Closes the sheet before it, which can no longer be drawn on. The origin is the lower left
// corner.
void PdfSheets::beginSheet(double width, double height) {
    guarded([&] {
        state_->finishSheet();
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        // Made empty now, because place and image add their drawings to it without looking whether
        // it exists.
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        page.replaceKey("/Resources", resources);
        state_->sheet.emplace(state_->out->makeIndirectObject(page));
    });
}

PdfBox PdfSheets::place(int source, int index, const PdfBox& rect, bool frame) {
    return guarded([&] {
        if (!state_->sheet) throw PdfError("no sheet begun");
        const auto key = std::pair{source, index};
        auto found = state_->forms.find(key);
        // A page placed several times is copied into the output once, and each placing refers to
        // that form.
        if (found == state_->forms.end()) {
            QPDFPageObjectHelper page = state_->pages.at(std::size_t(source)).at(std::size_t(index));
            // The drawing's bounds are the trim box; the page shows its crop box.
            page.getObjectHandle().replaceKey("/TrimBox", page.getCropBox(false, false).shallowCopy());
            // True puts the page's turn into the form's matrix, so that it lies upright and agrees
            // with uprightSize.
            QPDFObjectHandle form = state_->out->copyForeignObject(page.getFormXObjectForPage(true));
            found = state_->forms.emplace(key, form).first;
        }
        const auto [w, h] = uprightSize(source, index);
        // The smaller ratio fits the whole page, which is then centred. A page of 612 by 792 in a
        // rectangle of 306 by 792 at 0, 0 has ratios 0.5 and 1: scale 0.5, placed at 0, 198 with
        // 306 by 396.
        const double scale = std::min(rect.height / h, rect.width / w);
        const PdfBox placed{rect.x + rect.width / 2 - w * scale / 2, rect.y + rect.height / 2 - h * scale / 2,
                            w * scale, h * scale};
        const std::string name = "/Fx" + std::to_string(++state_->names);
        state_->sheet->getObjectHandle().getKey("/Resources").getKey("/XObject").replaceKey(name, found->second);
        // False because the sheet has no turn of its own to undo; the two true flags let the page
        // shrink and grow to fit, as the scale above assumes.
        const std::string placing = state_->sheet->placeFormXObject(
            found->second, name, QPDFObjectHandle::Rectangle(rect.x, rect.y, rect.x + rect.width, rect.y + rect.height),
            false, true, true);
        std::string& c = state_->content;
        // Clipped to `rect`, so nothing the page draws spills into its neighbours; q and Q end the
        // clip there. The frame comes after it, on top of the page and outside the clip.
        c += "q " + rectangle(rect) + " W n\n" + placing + "\nQ\n";
        if (frame) c += "q 0.8 G 0.5 w " + rectangle(placed) + " S Q\n";
        return placed;
    });
}

// The file holds bare pixels, three bytes each, top row first: 100 by 50 pixels are 15,000 bytes.
// It is opened when the document is written, not here, so it has to stay in place until write
// returns.
void PdfSheets::image(const fs::path& rgbFile, int width, int height, const PdfBox& rect) {
    guarded([&] {
        if (!state_->sheet) throw PdfError("no sheet begun");
        QPDFObjectHandle image = QPDFObjectHandle::newStream(state_->out.get());
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        // The writer deflates the pixels as it copies them from the file.
        image.replaceStreamData(
            [rgbFile](Pipeline* pipeline) {
                std::FILE* f = std::fopen(rgbFile.c_str(), "rb");
                if (!f) throw PdfError("page pixels missing");
                // Read in runs of 1 MiB, so a large page is not held whole in memory.
                std::vector<unsigned char> chunk(1 << 20);
                while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f))
                    pipeline->write(chunk.data(), n);
                std::fclose(f);
                // qpdf expects whoever provides stream data to finish the pipeline once, after the
                // last byte.
                pipeline->finish();
            },
            QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        const std::string name = "/Im" + std::to_string(++state_->names);
        state_->sheet->getObjectHandle().getKey("/Resources").getKey("/XObject").replaceKey(name, image);
        // An image fills a square of side 1, so the matrix gives its size and place: a box at 10,
        // 20 of 200 by 100 scales by 200 and 100 and moves to 10, 20.
        state_->content += "q " + number(rect.width) + " 0 0 " + number(rect.height) + " " + number(rect.x) + " " +
                           number(rect.y) + " cm " + name + " Do Q\n";
    });
}

// Lays unseen text over the sheet so that it can be searched and selected, each line stretched to
// its box. The text is read as UTF-8.
void PdfSheets::invisibleText(const std::vector<std::pair<std::string, PdfBox>>& lines, const fs::path& font) {
    guarded([&] {
        if (!state_->sheet) throw PdfError("no sheet begun");
        QPDF& q = *state_->out;
        if (!state_->hiddenFont) {
            std::string bytes;
            if (std::FILE* f = std::fopen(font.c_str(), "rb")) {
                char chunk[4096];
                while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, f)) bytes.append(chunk, n);
                std::fclose(f);
            }
            // A font file that cannot be opened and an empty one both end here.
            if (bytes.empty()) throw PdfError("no glyph-less font");
            QPDFObjectHandle file = QPDFObjectHandle::newStream(&q, bytes);
            // The length of the font before compression, which the writer may still apply to the
            // stream.
            file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(std::int64_t(bytes.size())));
            QPDFObjectHandle descriptor = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /FontDescriptor /FontName /GlyphLessFont /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0 "
                "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>"));
            descriptor.replaceKey("/FontFile2", file);
            // Every character code draws the font's one empty glyph.
            std::string map;
            map.reserve(2 * 65536);
            // Glyph 1 as two bytes, high byte first, for each of the 65,536 codes: 131,072 bytes.
            // The length 2 is needed, as the literal alone would end at its leading zero byte.
            for (int i = 0; i < 65536; ++i) map += std::string("\x00\x01", 2);
            QPDFObjectHandle cidFont = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /GlyphLessFont "
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 >>"));
            cidFont.replaceKey("/FontDescriptor", descriptor);
            cidFont.replaceKey("/CIDToGIDMap", QPDFObjectHandle::newStream(&q, map));
            // Each code is the UTF-16 unit it stands for.
            const std::string cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                                     "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
                                     "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
            QPDFObjectHandle type0 = q.makeIndirectObject(QPDFObjectHandle::parse(
                "<< /Type /Font /Subtype /Type0 /BaseFont /GlyphLessFont /Encoding /Identity-H >>"));
            type0.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{cidFont}));
            type0.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&q, cmap));
            state_->hiddenFont = type0;
        }
        QPDFObjectHandle resources = state_->sheet->getObjectHandle().getKey("/Resources");
        if (!resources.hasKey("/Font")) resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
        resources.getKey("/Font").replaceKey("/Fh", *state_->hiddenFont);

        std::string& c = state_->content;
        for (const auto& [text, box] : lines) {
            // Boxes of 1 or less either way are passed over, as are empty lines, which have no
            // code to show.
            if (box.width <= 1 || box.height <= 1 || text.empty()) continue;
            std::string hex;
            std::size_t units = 0;
            for (std::size_t i = 0; i < text.size();) {
                const Unicode::ScalarAt at = Unicode::scalarAt(text, i);
                i += at.length;
                std::uint32_t v = at.scalar;
                const auto unit = [&](std::uint32_t u) {
                    Numbers::appendHexByte(hex, static_cast<unsigned char>(u >> 8));
                    Numbers::appendHexByte(hex, static_cast<unsigned char>(u & 0xFF));
                    ++units;
                };
                // Codes are two bytes wide, so a character above 0xFFFF becomes a surrogate pair
                // and counts as two units. U+1F600 less 0x10000 is 0xF600, which gives D83D and
                // DE00.
                if (v >= 0x10000) {
                    v -= 0x10000;
                    unit(0xD800 + (v >> 10));
                    unit(0xDC00 + (v & 0x3FF));
                } else unit(v);
            }
            // 0.85 of the height is the font size; the other 0.15 lies below the baseline.
            const double size = box.height * 0.85;
            // Each code is half the font size wide (/DW 500), and Tz stretches the line to its box
            // in percent. Ten units in a box of 200 by 20: size 17, width 85, Tz about 235.3.
            const double width = std::max(double(units) * 0.5 * size, 1.0);
            // Text mode 3 neither fills nor strokes. Mode, font and stretch outlast ET, so Q is
            // what puts them back.
            c += "q BT 3 Tr /Fh " + number(size) + " Tf " + number(100 * box.width / width) + " Tz " + number(box.x) +
                 " " + number(box.y + box.height * 0.15) + " Td <" + hex + "> Tj ET Q\n";
        }
    });
}

void PdfSheets::setInfo(const PdfInfo& info) {
    guarded([&] {
        // Empty information leaves the trailer as it was, rather than writing an empty dictionary.
        if (!info.empty()) state_->out->getTrailer().replaceKey("/Info", PdfQuiet::infoDictionary(*state_->out, info));
    });
}

void PdfSheets::write(const fs::path& to, FileIO::Durability durability) {
    guarded([&] {
        // The last sheet has no beginSheet after it to close it, and would be missing without
        // this.
        state_->finishSheet();
        PdfOutput::write(*state_->out, to, {}, durability);
    });
}

// ---- PdfRewrite ----

void PdfRewrite::compact(const fs::path& from, const fs::path& to, FileIO::Durability durability) {
    guarded([&] {
        QPDFJob job;
        job.setLogger(PdfQuiet::logger());
        // The output "-" is what PdfOutput::run needs to catch the file. Without recompressFlate,
        // qpdf leaves streams that are already deflated as they are, and level 9 would not reach
        // them. optimizeImages may turn images into JPEG where that is smaller, so pixels can
        // change.
        job.config()
            ->inputFile(from.string())
            ->outputFile("-")
            ->objectStreams("generate")
            ->compressionLevel("9")
            ->recompressFlate()
            ->optimizeImages()
            ->checkConfiguration();
        // The exit code is left aside: run throws on an error, and a job that ended with warnings
        // still counts as done.
        PdfOutput::run(job, to, durability);
    });
}

// Written with the writer's default settings: a fresh cross-reference, and no objects that nothing
// reaches.
void PdfRewrite::rewrite(const fs::path& from, const fs::path& to, FileIO::Durability durability) {
    guarded([&] {
        std::unique_ptr<QPDF> q = PdfQuiet::read(from);
        PdfOutput::write(*q, to, {}, durability);
    });
}

void PdfRewrite::protect(const fs::path& from, const fs::path& to, const std::string& password,
                         FileIO::Durability durability) {
    guarded([&] {
        std::unique_ptr<QPDF> q = PdfQuiet::read(from);
        PdfOutput::write(
            *q, to,
            [&](QPDFWriter& writer) {
                // The same password serves as user and owner password, so whoever opens the file
                // has full rights; the flags likewise allow every use and full printing. The last
                // one encrypts the metadata too.
                writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true, true,
                                                 qpdf_r3p_full, true);
            },
            durability);
    });
}

} // namespace KestCore
