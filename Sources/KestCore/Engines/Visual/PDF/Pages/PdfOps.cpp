/*
 * Opens, repairs, reshapes, splits, merges, compresses and protects PDF files. Work moves along as
 * a path: each step reads one file, writes a new one under a unique name in the work folder and
 * hands on its path, until publish or writeParts places the result. The steps in process run in a
 * fixed order, and those not asked for are skipped. Merging first builds one file from all inputs
 * and then sends it through process for the remaining options. Errors of the PDF layer are turned
 * into VisualError with a text for the step that failed, or into an empty answer where a step may
 * fail without ending the job.
 */
#include "KestCore/Engines/Visual/PDF/PdfEngine.hpp"
#include "KestCore/Engines/Visual/PDF/Pages/PdfOverlay.hpp"
#include "KestCore/Engines/Visual/Raster/ImageWriter.hpp"
#include "KestCore/Engines/Visual/Raster/VisualBatch.hpp"
#include "KestCore/Formats/Fronts/Ghostscript.hpp"
#include "KestCore/Kernel/Options/DocumentOptions.hpp"
#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Files/FileIdentity.hpp"
#include "KestCore/Platform/Files/SafeMove.hpp"
#include "KestCore/Platform/Pdf/PdfDocument.hpp"
#include "KestCore/Platform/Pdf/PdfPages.hpp"
#include "KestCore/Platform/Processes/ProcessRunner.hpp"
#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/ByteCountText.hpp"

#include <cmath>

namespace KestCore::PdfOps {

namespace {

// Half an hour for one rewrite; a repair has its own, much shorter limit from repairTimeout.
constexpr Seconds ghostscriptTimeout{1800};
constexpr const char* label = "Ghostscript";

void report(const ProgressAction& progress, double value) {
    if (progress) progress(value);
}

// Looked up at each call, and empty when Ghostscript is not found. The callers differ in what that
// means: a repair is given up, compress falls back to kitCompress, and pdfA fails.
std::optional<fs::path> ghostscript() { return VisualKit::tool({"gs"}); }

// What the PDF layer opens with at least one page.
bool opens(const fs::path& file) {
    // Opened without a password, so a locked file does not count as opening.
    const PdfDocument doc = PdfDocument::open(file);
    return doc.state() == PdfDocument::State::open && doc.pageCount() > 0;
}

// The device and its settings come before the input because Ghostscript works through its
// arguments in order: what follows a file no longer affects it.
std::vector<std::string> withOutput(std::vector<std::string> middle, const fs::path& output, const fs::path& input) {
    std::vector<std::string> args = Ghostscript::head();
    args.insert(args.end(), middle.begin(), middle.end());
    args.insert(args.end(), {"-o", Ghostscript::outputName(output), input.string()});
    return args;
}

// A Ghostscript rewrite that counts only when the layer opens its result.
std::optional<fs::path> rewritten(const fs::path& program, const std::vector<std::string>& middle,
                                  const fs::path& input, const fs::path& work, CancelToken& cancel) {
    // An empty result means no usable rewrite, whether the run failed or its output did not open.
    // The callers then keep the file they had, so a failing Ghostscript does not end the job.
    const fs::path out = stageFile(work, "gs-");
    try {
        VisualKit::run(program, withOutput(middle, out, input), cancel, std::nullopt, false, std::nullopt,
                       ghostscriptTimeout, std::nullopt, std::string(label));
    } catch (const VisualError&) {
        return std::nullopt;
    }
    // Checked after the catch, so that a run cut short by a cancel ends the job here instead of
    // passing for a failed rewrite.
    cancel.check();
    if (!opens(out)) return std::nullopt;
    return out;
}

// Ghostscript rebuilds a damaged file; a run that reports it could not
// read the file yields a blank page, which is no repair.
std::optional<fs::path> repaired(const fs::path& input, const fs::path& work, CancelToken& cancel) {
    // Without Ghostscript there is no repair, and open reports the file as unreadable.
    const std::optional<fs::path> program = ghostscript();
    // Of an empty file Ghostscript makes a blank page and says nothing.
    if (!program || VisualKit::fileSize(input) < 1) return std::nullopt;
    VisualKit::ensureFolder(work);
    const fs::path out = stageFile(work, "repaired-");
    ProcessRequest request;
    request.program = *program;
    request.arguments = withOutput({"-sDEVICE=pdfwrite"}, out, input);
    // Both streams are kept because the exit status alone does not tell a repair from a blank
    // page; the messages searched for below do.
    request.standardOutput = ProcessStream::captured(64000);
    request.standardError = ProcessStream::captured(64000);
    // The limit grows with the input's size, so a small broken file gives up early.
    request.timeout = roundedMilliseconds(repairTimeout(VisualKit::fileSize(input)));
    request.network = false;
    const ProcessResult result = runProcess(request, ProcessCancel(&cancel));
    cancel.check();
    // Joined so that a message is found whichever stream it came on.
    const std::string said = result.standardOutput + result.standardError;
    // It also exits 0 with a blank page in place of every page it could not find.
    if (!result.succeeded() || said.find("Couldn't initialise file") != std::string::npos ||
        said.find("unable to proceed") != std::string::npos || said.find("page not found") != std::string::npos)
        return std::nullopt;
    return out;
}

// Keep-smaller: a candidate replaces the best when strictly smaller (and not empty).
void keepSmaller(fs::path& best, const std::optional<fs::path>& candidate) {
    if (!candidate) return;
    const std::int64_t size = VisualKit::fileSize(*candidate);
    // An equal size keeps the earlier file, and an empty candidate is refused although it is
    // smaller. `best` is only a path: the file it leaves behind is not deleted.
    if (size >= 1 && size < VisualKit::fileSize(best)) best = *candidate;
}

// The whole document information of a stripped file. It goes into a newly assembled document on
// which carryInfo is not called, so title, author and the rest do not come along.
PdfInfo emptiedInfo() { return {{"Producer", ""}, {"Creator", ""}}; }

// Each group of pages a part of its own, all from the one document read; a
// part's page `g` is `take(g)` appended and shaped. Progress runs from `from` to 1.
std::vector<fs::path> writeParts(PdfEdit& parts, const std::vector<std::vector<int>>& groups,
                                 const std::function<void(int)>& take, const fs::path& output,
                                 const std::optional<std::string>& password, const fs::path& work, double from,
                                 const ProgressAction& progress, CancelToken& cancel) {
    // The result names are fixed for all groups before the first part is written, one for each
    // group and in the same order.
    const std::vector<fs::path> outputs = VisualKit::numbered(output, static_cast<int>(groups.size()));
    // Without a password a part is written under its result's name at once:
    // like the work folder, the results' folder is this job's alone, and what
    // is there is moved on before it is placed.
    const bool locked = password && !password->empty();
    // One document object serves all parts in turn. With a password a part is first written to the
    // work folder and then protected by publish; without one it goes straight to its place.
    for (std::size_t k = 0; k < groups.size(); ++k) {
        cancel.check();
        const fs::path part = locked ? stageFile(work, "part-" + std::to_string(k) + "-") : outputs[k];
        try {
            // Empties the assembled document but not the source, so from the second group on a
            // part does not also hold the pages of those before it.
            if (k > 0) parts.startOver();
            for (const int g : groups[k]) take(g);
            parts.carryInfo();
            if (!locked) {
                std::error_code ignored;
                // Clears the name before the direct write; the error code is ignored because
                // usually there is nothing to remove.
                fs::remove(part, ignored);
            }
            parts.write(part, FileIO::Durability::whenPlaced, PdfOutput::Arrival::straight);
        } catch (const PdfError&) {
            throw VisualError(splitSaveText);
        }
        if (locked) publish(part, outputs[k], password, true);
        // With `from` 0.2 and 4 groups, the first part reports 0.2 + 0.8 · 1/4 = 0.4 and the last
        // one 1.
        report(progress, from + (1 - from) * static_cast<double>(k + 1) / static_cast<double>(groups.size()));
    }
    return outputs;
}

// Bad split options come as UserError; they are passed on as VisualError with the same message,
// like the other failures here.
std::vector<std::vector<int>> groupsOf(const PDFOptions& options, int count) {
    try {
        return PDFRules::splitGroups(options, count);
    } catch (const UserError& error) {
        throw VisualError(error.message());
    }
}

// True when the split changes nothing: one group holding pages 0 to count − 1 in order. For 3
// pages {0,1,2} is whole, while {0,2,1} and {0,1},{2} are not. Callers then write one ordinary
// result instead of a part.
bool wholeDocument(const std::vector<std::vector<int>>& groups, int count) {
    if (groups.size() != 1 || static_cast<int>(groups[0].size()) != count) return false;
    for (int i = 0; i < count; ++i)
        if (groups[0][std::size_t(i)] != i) return false;
    return true;
}

// A PostScript prologue that attaches an output intent to the PDF/A file. The order matters: the
// profile stream is created and filled first, the intent then refers to it, and the catalogue
// refers to the intent. `{profile}` is where the path of the sRGB file goes; N 3 states its three
// colour components.
const Ghostscript::DefinitionLayout pdfaDefinition{{
    "%!",
    "[/_objdef {icc_PDFA} /type /stream /OBJ pdfmark",
    "[{icc_PDFA} <</N 3>> /PUT pdfmark",
    "[{icc_PDFA} ({profile}) (r) file /PUT pdfmark",
    "[/_objdef {OutputIntent_PDFA} /type /dict /OBJ pdfmark",
    "[{OutputIntent_PDFA} <</Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile {icc_PDFA} "
    "/OutputConditionIdentifier (sRGB)>> /PUT pdfmark",
    "[{Catalog} <</OutputIntents [ {OutputIntent_PDFA} ]>> /PUT pdfmark",
}};

} // namespace

Seconds repairTimeout(std::int64_t bytes) {
    // A rebuild takes Ghostscript 10 to 50 ms a page, and text pages weigh
    // 5 to 20 KB: a few seconds a megabyte, ten to be safe, after half a
    // minute to start. Past three minutes a repair is no longer worth the wait.
    constexpr double start = 30, perMegabyte = 10, most = 180;
    // A negative size counts as 0. A 4 MB file gets 30 + 10 · 4 = 70 seconds; from 15 MB on the
    // limit stays at 180.
    const double megabytes = static_cast<double>(std::max<std::int64_t>(bytes, 0)) / 1e6;
    return Seconds(std::min(most, start + perMegabyte * megabytes));
}

// Only makes a name; nothing is created on disk. The UUID keeps steps with the same prefix apart,
// such as the several rewrites fitSize may make.
fs::path stageFile(const fs::path& work, const std::string& prefix, const std::string& ext) {
    return work / (prefix + makeUUID() + ext);
}

Opened open(const fs::path& file, const fs::path& work, const std::optional<std::string>& password,
            CancelToken& cancel) {
    // `file` is the path later steps must read: the input, or the rebuilt copy when a repair was
    // needed.
    Opened out;
    out.file = file;
    // The first opening tries no password, so a file that opens without one ignores a password
    // given needlessly.
    auto doc = std::make_unique<PdfDocument>(PdfDocument::open(file));
    // A rebuild would walk the same tree.
    if (doc->state() == PdfDocument::State::damaged) throw VisualError(unreadableText);
    // A file that opens but has no pages is treated as unreadable and gets one attempt at a
    // repair. A locked file skips this and goes to the password step.
    if (doc->state() == PdfDocument::State::unreadable ||
        (doc->state() == PdfDocument::State::open && doc->pageCount() < 1)) {
        if (const std::optional<fs::path> rebuilt = repaired(file, work, cancel)) {
            doc = std::make_unique<PdfDocument>(PdfDocument::open(*rebuilt));
            out.file = *rebuilt;
            out.repaired = true;
        }
    }
    if (doc->state() == PdfDocument::State::locked) {
        // A missing password and a wrong one end in the same error, since both leave the document
        // in a state other than open.
        if (password && !password->empty()) doc = std::make_unique<PdfDocument>(PdfDocument::open(file, *password));
        if (doc->state() != PdfDocument::State::open) throw VisualError(lockedText);
    }
    // The last gate for every road above, a failed repair included: whoever gets an Opened has an
    // open document with at least one page.
    if (doc->state() != PdfDocument::State::open || doc->pageCount() < 1) throw VisualError(unreadableText);
    out.document = std::move(doc);
    return out;
}

std::vector<fs::path> process(const fs::path& input, const fs::path& output, const PDFOptions& options,
                              const fs::path& work, const ProgressAction& progress, CancelToken& cancel,
                              bool* repaired) {
    // Here the password protects the result; it is not tried on the input. An input that itself
    // needs one fails in open below.
    const std::optional<std::string> password = PDFRules::password(options);
    // qpdf alone reads the pages; poppler's view is needed to trim them, and
    // its opening (with a repair and the locked and damaged messages) when
    // qpdf cannot read the file by itself.
    std::optional<Opened> source;
    // From here on `edit` is filled either from the input directly or, through open, from
    // `source->file`. `source` stays empty on the first road.
    std::optional<PdfEdit> edit;
    if (!options.trimMargins) {
        try {
            edit.emplace(input);
            if (edit->sourcePages() < 1) edit.reset();
        } catch (const PdfError&) {
            edit.reset();
        }
    }
    if (!edit) {
        // Also reached when qpdf found no pages, so that case gets the repair and the proper
        // message too.
        source = open(input, work, std::nullopt, cancel);
        if (repaired) *repaired = source->repaired;
        try {
            edit.emplace(source->file);
        } catch (const PdfError&) {
            throw VisualError(unreadableText);
        }
    }
    // Where both libraries have read the file, poppler's count is used for the selection. qpdf's
    // may be lower, which is why indices are compared with sourcePages further down.
    const int count = source ? source->document->pageCount() : edit->sourcePages();
    // For a range split the pages option is not applied as a selection here: all pages are taken,
    // and groupsOf receives the options whole.
    const std::vector<int> selected =
        VisualKit::pageIndices(options.split == PDFSplit::range ? std::nullopt : options.pages, count);
    // A page at `at` of the document being made, shaped as its source page `index` asks.
    const auto shape = [&](int at, int index, int rotation) {
        // `source` is set whenever margins are trimmed, because the direct road above is skipped
        // for them; that makes the dereference valid.
        if (options.trimMargins)
            if (const auto box = trimmedBox(*source->document, index)) edit->setCropBox(at, *box);
        // The turn is added to the page's own: a page stored at 90 with a request of 450 gets 90 +
        // 90 = 180. A full turn changes nothing and is left out.
        if (options.rotate % 360 != 0) edit->setRotation(at, rotation + options.rotate % 360);
    };
    const int perSheet = PDFRules::pagesPerSheet(options.pagesPerSheet);
    const std::optional<std::string> watermark = PDFRules::watermark(options.watermark);
    // True when a step must see the whole document before it is cut, such as page numbers or a
    // size limit. Turning and trimming are not in the list because `shape` does them page by page
    // as the parts are built.
    const bool later = perSheet != 1 || watermark || options.pageNumbers || options.stripMetadata ||
                       (options.compress && *options.compress > 0) || options.pdfA ||
                       (options.maxBytes && *options.maxBytes > 0);
    if (options.split != PDFSplit::none && !later) {
        // Nothing comes between the pages and the parts: each part is cut
        // from the source as read, without a whole copy written and read again.
        std::vector<int> kept;
        // Drops pages poppler counted but qpdf does not have, since appending them would fail.
        for (const int index : selected)
            if (index < edit->sourcePages()) kept.push_back(index);
        // The groups number the kept pages, not the source's: with pages 4 to 7 kept, group {0,1}
        // stands for source pages 4 and 5, which the lambda below looks up.
        const std::vector<std::vector<int>> groups = groupsOf(options, static_cast<int>(kept.size()));
        // A split that leaves everything in one piece goes on to the ordinary road below and
        // becomes a single result.
        if (!wholeDocument(groups, static_cast<int>(kept.size()))) {
            try {
                edit->keepOnlyUsedResources();
            } catch (const PdfError&) {
                throw VisualError(saveText);
            }
            report(progress, 0.2);
            return writeParts(
                *edit, groups,
                [&](int g) {
                    cancel.check();
                    const int index = kept[std::size_t(g)];
                    // Two numberings meet here: append gives the page's place in the part, while
                    // `index` still names the source page whose margins and rotation count.
                    shape(edit->append(index), index, edit->rotation(index));
                },
                output, password, work, 0.2, progress, cancel);
        }
    }
    // Every page once and in order: the source's own pages are written.
    bool all = static_cast<int>(selected.size()) == edit->sourcePages();
    // Goes on only while each entry equals its position, so a reordered or repeated selection of
    // the right length does not count as all pages.
    for (std::size_t j = 0; all && j < selected.size(); ++j) all = selected[j] == static_cast<int>(j);
    // The file whose pages are read: the input, or its rebuilt copy.
    const fs::path read = source ? source->file : input;
    fs::path stage = read;
    // Whole pages untouched and a rewrite to come: Ghostscript reads the
    // file itself, and no copy of it is written first.
    const bool rewriteOnly =
        all && options.rotate % 360 == 0 && !options.trimMargins && perSheet == 1 && !watermark &&
        !options.pageNumbers && !options.stripMetadata &&
        ((options.compress && *options.compress > 0) || options.pdfA || (options.maxBytes && *options.maxBytes > 0));
    // Kept apart because compose builds a new document, which would otherwise have no title or
    // author. It stays empty when metadata is stripped.
    PdfInfo titleAndAuthor;
    if (!rewriteOnly) {
        try {
            // Either all pages are taken at once and the loop only shapes them in place, or the
            // loop appends them one at a time. In the first case a page's place equals its source
            // index.
            if (all) edit->appendAll();
            for (const int index : selected) {
                cancel.check();
                if (index >= edit->sourcePages()) continue;
                const int rotation = edit->rotation(index);
                shape(all ? index : edit->append(index), index, rotation);
            }
            if (!options.stripMetadata) {
                edit->carryInfo();
                titleAndAuthor = edit->sourceInfo({"Title", "Author"});
            }
        } catch (const PdfError&) {
            throw VisualError(saveText);
        }
    }
    report(progress, 0.2);
    if (rewriteOnly) {
        // Nothing was assembled, so the source is let go and `stage` still names the file that was
        // read.
        edit.reset();
    } else {
        stage = stageFile(work, "stage-");
        try {
            edit->write(stage, FileIO::Durability::whenPlaced);
        } catch (const PdfError&) {
            throw VisualError(saveText);
        }
        edit.reset();
    }

    if (perSheet != 1 || watermark || options.pageNumbers) {
        const fs::path composed = stageFile(work, "compose-");
        // The sheets are drawn from the stage just written, so they show pages already selected,
        // turned and trimmed.
        compose(stage, composed, perSheet, watermark, options.pageNumbers,
                options.stripMetadata ? std::nullopt : std::optional<PdfInfo>(titleAndAuthor), work, cancel);
        stage = composed;
    }
    report(progress, 0.4);

    // Runs after compose so that the composed file is covered as well: the pages move to a new
    // document whose information is the two empty entries.
    if (options.stripMetadata) {
        const fs::path clean = stageFile(work, "clean-");
        try {
            PdfEdit cleaned(stage);
            cleaned.appendAll();
            cleaned.setInfo(emptiedInfo());
            try {
                // The inner catch tells a failed write from a failed reading; its VisualError
                // passes the outer catch, which takes PdfError.
                cleaned.write(clean, FileIO::Durability::whenPlaced);
            } catch (const PdfError&) {
                throw VisualError(saveText);
            }
        } catch (const PdfError&) {
            throw VisualError(reopenText);
        }
        stage = clean;
    }
    // compress may hand back the very path it was given when nothing came out smaller.
    if (options.compress && *options.compress > 0) stage = compress(stage, *options.compress, work, cancel);
    report(progress, 0.6);
    if (options.pdfA) stage = pdfA(stage, work, cancel);
    // Measured on the stage as it stands, so a file already within the limit is not rewritten.
    if (options.maxBytes && *options.maxBytes > 0 && VisualKit::fileSize(stage) > *options.maxBytes)
        stage = fitSize(stage, *options.maxBytes, work, cancel);
    report(progress, 0.75);

    // Every stage was written here or checked when made: only a split needs
    // to read it again, and then once for all its parts.
    std::optional<PdfEdit> parts;
    // Stays 0 without a split. groupsOf still runs then, but its answer is not used because
    // `parts` is empty.
    int n = 0;
    if (options.split != PDFSplit::none) {
        try {
            parts.emplace(stage);
            n = parts->sourcePages();
        } catch (const PdfError&) {
            throw VisualError(reopenText);
        }
    }
    const std::vector<std::vector<int>> groups = groupsOf(options, n);
    if (!parts || wholeDocument(groups, n)) {
        // A stage made here moves rather than being copied; the file read stays.
        const fs::path only = VisualKit::numbered(output, 1).front();
        // `stage` can still equal `read`, for instance when compress found nothing smaller and no
        // copy was written before it. Moving would then take away the user's own file, so it is
        // copied.
        publish(stage, only, password, stage != read);
        report(progress, 1);
        return {only};
    }
    try {
        parts->keepOnlyUsedResources();
    } catch (const PdfError&) {
        throw VisualError(reopenText);
    }
    // Pages were shaped before the stage was written, so here they are appended as they are.
    return writeParts(
        *parts, groups, [&](int g) { parts->append(g); }, output, password, work, 0.75, progress, cancel);
}

std::vector<fs::path> join(const std::vector<Piece>& pieces, const fs::path& output, const PresetOptions& options,
                           const fs::path& work, double from, const ProgressAction& progress, CancelToken& cancel) {
    // Pages reach `merged` in one of two ways: straight from each piece, or, to fit the paper,
    // drawn onto sheets in a file of their own that is then added as one source. Bookmarks are
    // counted so that they hold for both.
    const MergeOptions merge = options.merge.value_or(MergeOptions{});
    const int pieceCount = static_cast<int>(pieces.size());
    // Joining fills the range up to 0.8: starting from 0 with 4 pieces, the second one reports 0.8
    // · 2/4 = 0.4.
    const auto joined = [&](int k) { report(progress, from + (0.8 - from) * (k + 1.0) / pieceCount); };
    PdfAssembly merged;
    std::vector<PdfBookmark> bookmarks;
    // Each piece is read once, by the writer that takes its pages.
    const auto addSource = [](auto& target, const fs::path& file, const std::string& name) {
        // PdfLocked must be caught before PdfError, or a locked piece would be reported as
        // unreadable. The piece's title goes in front so the user can tell which file failed.
        try {
            return target.addSource(file);
        } catch (const PdfLocked&) {
            throw VisualError(name + lockedPieceText);
        } catch (const PdfError&) {
            throw VisualError(name + unreadablePieceText);
        }
    };
    if (!merge.fitPaper) {
        for (int k = 0; k < pieceCount; ++k) {
            const Piece& piece = pieces[std::size_t(k)];
            const int source = addSource(merged, piece.file, piece.title);
            // Noted before the piece's pages are added, so the number is the 0-based index of its
            // first page: after a piece of 3 pages the next bookmark points at 3.
            bookmarks.push_back({piece.title, merged.pagesTaken()});
            for (int i = 0; i < merged.pageCount(source); ++i) {
                cancel.check();
                try {
                    merged.append(source, i);
                } catch (const PdfError&) {
                    throw VisualError(piece.title + unreadablePieceText);
                }
            }
            joined(k);
        }
    } else {
        const PaperSize paper = VisualBatchKit::paper();
        const fs::path fitFile = stageFile(work, "fit-");
        PdfSheets sheets;
        int drawn = 0;
        for (int k = 0; k < pieceCount; ++k) {
            const Piece& piece = pieces[std::size_t(k)];
            const int source = addSource(sheets, piece.file, piece.title);
            // `drawn` does the work of pagesTaken here, as `merged` is still empty. One sheet is
            // drawn for each page, so the count stays right once the sheets are added.
            bookmarks.push_back({piece.title, drawn});
            for (int i = 0; i < sheets.pageCount(source); ++i) {
                cancel.check();
                try {
                    const auto [w, h] = sheets.uprightSize(source, i);
                    // A page wider than tall gets the paper on its side; a square one stays
                    // upright. The size asked for is the upright one, with the page's rotation
                    // applied.
                    const bool landscape = h < w;
                    const double sheetWidth = landscape ? paper.height : paper.width;
                    const double sheetHeight = landscape ? paper.width : paper.height;
                    sheets.beginSheet(sheetWidth, sheetHeight);
                    // The page's box is the sheet less the margin on all four sides, hence twice
                    // the margin off width and height.
                    sheets.place(source, i,
                                 PdfBox{MergePDFBatch::paperMargin, MergePDFBatch::paperMargin,
                                        sheetWidth - 2 * MergePDFBatch::paperMargin,
                                        sheetHeight - 2 * MergePDFBatch::paperMargin},
                                 false);
                } catch (const PdfError&) {
                    throw VisualError(composeMakeText);
                }
                ++drawn;
            }
            joined(k);
        }
        try {
            sheets.write(fitFile, FileIO::Durability::whenPlaced);
        } catch (const PdfError&) {
            throw VisualError(composeMakeText);
        }
        try {
            // The fitted sheets come back as a single source, in the order drawn.
            const int source = merged.addSource(fitFile);
            for (int i = 0; i < merged.pageCount(source); ++i) merged.append(source, i);
        } catch (const PdfError&) {
            throw VisualError(reopenText);
        }
    }

    // Catches pieces that opened but held no pages, before an empty file is written.
    if (merged.pagesTaken() == 0) throw VisualError(MergePDFBatch::noPagesText);
    const fs::path mergedFile = stageFile(work, "merged-");
    try {
        if (merge.bookmarks) merged.setOutline(bookmarks);
        merged.write(mergedFile, FileIO::Durability::whenPlaced);
    } catch (const PdfError&) {
        throw VisualError(MergePDFBatch::saveText);
    }
    report(progress, 0.8);

    const PDFOptions pdf = options.pdf.value_or(PDFOptions{});
    // The password is taken out for the comparison: when it is the only option set, publish can
    // protect the merged file directly and the whole of process is spared.
    PDFOptions withoutPassword = pdf;
    withoutPassword.password.reset();
    if (withoutPassword == PDFOptions{}) {
        publish(mergedFile, output, pdf.password, true);
        report(progress, 1);
        return {output};
    }
    // The inner progress is squeezed into the last fifth: 0.5 there is reported as 0.9.
    return process(
        mergedFile, output, pdf, work, [&](double p) { report(progress, 0.8 + 0.2 * p); }, cancel);
}

std::vector<fs::path> mergeFiles(const std::vector<fs::path>& inputs, const fs::path& output,
                                 const PresetOptions& options, const fs::path& work, const ProgressAction& progress,
                                 CancelToken& cancel) {
    if (inputs.empty()) throw VisualError(MergePDFBatch::emptyText);
    VisualKit::ensureFolder(work);
    // Made absolute first because a bare name such as "out.pdf" has no parent folder of its own.
    VisualKit::ensureFolder(fs::absolute(output).parent_path());
    std::vector<Piece> pieces;
    // The sorted order decides both the page order and the bookmark order.
    for (const fs::path& input : VisualBatchKit::sorted(inputs, options.merge.value_or(MergeOptions{}).sort)) {
        cancel.check();
        // Asks about the file, not the spelling of the path, before anything is written: publish
        // removes the destination, which would otherwise be one of the inputs.
        if (FileIdentity::sameFile(input, output)) throw VisualError(VisualBatchKit::overwriteText);
        // The title is the name without its extension, "report" for "report.pdf"; it serves as
        // bookmark and as the start of error messages.
        pieces.push_back({input.stem().string(), input});
    }
    return join(pieces, output, options, work, 0, progress, cancel);
}

std::optional<PdfBox> trimmedBox(const PdfDocument& document, int index) {
    // Pixels a point of the trial drawing, 245 the brightness below which a channel counts as ink,
    // and 6 the points of white kept around it. Near-white paper tones are thus not taken for
    // content.
    constexpr double scale = 1.5;
    constexpr unsigned ink = 245;
    constexpr double margin = 6;
    try {
        const PdfBox box = document.cropBox(index);
        const auto [w, h] = document.uprightSize(index);
        // An A4 page of 595 × 842 points is drawn at 892 × 1263 pixels. Pages too small to measure
        // or past the tile limit keep their box.
        const int width = static_cast<int>(w * scale), height = static_cast<int>(h * scale);
        if (width <= 2 || height <= 2 || width > PdfDocument::tileLimit || height > PdfDocument::tileLimit)
            return std::nullopt;
        const PdfBitmap bitmap = document.render(index, scale, width, height);
        // Starts inside out, so the first ink pixel sets all four sides; `bottom` still at −1
        // afterwards means a blank page.
        int top = height, bottom = -1, left = width, right = -1;
        std::vector<unsigned char> row(std::size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            bitmap.rowRGB(y, row.data());
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = &row[std::size_t(x) * 3];
                // One dark channel is enough, so pure yellow counts as ink although its red and
                // green are full.
                if (p[0] < ink || p[1] < ink || p[2] < ink) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // A blank page has nothing to trim to and is left as it is.
        if (bottom < 0) return std::nullopt;
        // The ink box upright, in points from the top left.
        const double u0 = left / scale - margin, u1 = (right + 1) / scale + margin;
        const double v0 = top / scale - margin, v1 = (bottom + 1) / scale + margin;
        const int rotation = document.rotation(index);
        // The box was measured on the turned page, but a crop box is stored unturned. After
        // mapping back either corner may be the smaller one, so the lines below sort them again.
        const auto [a0, b0] = unturned(u0, v0, box, rotation);
        const auto [a1, b1] = unturned(u1, v1, box, rotation);
        // The margin may reach past the page when ink lies near an edge; clamping keeps the new
        // box inside the old one.
        const double x0 = std::max(0.0, std::min(a0, a1)), x1 = std::min(box.width, std::max(a0, a1));
        const double y0 = std::max(0.0, std::min(b0, b1)), y1 = std::min(box.height, std::max(b0, b1));
        // A box of 4 points or less on a side is refused, so a single speck at an edge does not
        // crop the page to almost nothing.
        if (x1 - x0 <= 4 || y1 - y0 <= 4) return std::nullopt;
        // The corners so far are relative to the current crop box, which need not start at 0, so
        // its origin is added back.
        return PdfBox{box.x + x0, box.y + y0, x1 - x0, y1 - y0};
    } catch (const PdfError&) {
        // Trimming is a refinement: a page that cannot be drawn stays untrimmed and the job goes
        // on.
        return std::nullopt;
    }
}

SheetLayout layout(int perSheet) {
    // 2, 6 and 8 pages go on a landscape sheet, 4 and 9 on an upright one. Any other number means
    // one page on a sheet of the page's own size.
    switch (perSheet) {
    case 2: return {2, 1, true, false};
    case 4: return {2, 2, false, false};
    case 6: return {3, 2, true, false};
    case 8: return {4, 2, true, false};
    case 9: return {3, 3, false, false};
    default: return {1, 1, false, true};
    }
}

void compose(const fs::path& input, const fs::path& output, int perSheet, const std::optional<std::string>& watermark,
             bool pageNumbers, const std::optional<PdfInfo>& metadata, const fs::path& work, CancelToken& cancel) {
    PdfSheets sheets;
    int source = 0, pages = 0;
    try {
        source = sheets.addSource(input);
        pages = sheets.pageCount(source);
    } catch (const PdfError&) {
        throw VisualError(composeReadText);
    }
    if (pages < 1) throw VisualError(composeReadText);
    const SheetLayout grid = layout(perSheet);
    // Follows the layout and not `perSheet`, so a number layout does not know still counts as one
    // page a sheet.
    const int cells = grid.own ? 1 : perSheet;
    // Rounded up so that left-over pages get a sheet: 10 pages at 4 a sheet make (10 + 3) / 4 = 3.
    const int count = (pages + cells - 1) / cells;
    std::vector<std::pair<double, double>> sizes;
    try {
        // A sheet takes its size from its first page.
        for (int s = 0; s < count; ++s) {
            const auto [pw, ph] = sheets.uprightSize(source, s * cells);
            const double longer = std::max(pw, ph), shorter = std::min(pw, ph);
            // Longer and shorter side are set by the grid, so the direction of the first page does
            // not matter unless the sheet is its own.
            if (grid.own) sizes.emplace_back(pw, ph);
            else if (grid.landscape) sizes.emplace_back(longer, shorter);
            else sizes.emplace_back(shorter, longer);
        }
        // The overlay needs all sheet sizes first: it is one file with a page for each sheet, and
        // sheet `s` later takes its page `s`.
        std::optional<int> overlay;
        if (watermark || pageNumbers) {
            const fs::path drawn = stageFile(work, "overlay-");
            PdfOverlay::write(drawn, sizes, watermark, pageNumbers);
            overlay = sheets.addSource(drawn);
        }
        for (int s = 0; s < count; ++s) {
            cancel.check();
            const int first = s * cells;
            const auto [W, H] = sizes[std::size_t(s)];
            sheets.beginSheet(W, H);
            // The second condition ends the last sheet early: with 10 pages at 4 a sheet, the
            // third starts at 8 and gets two.
            for (int i = 0; i < cells && first + i < pages; ++i) {
                if (grid.own) {
                    sheets.place(source, first + i, {0, 0, W, H}, false);
                    continue;
                }
                // Pages fill a row from left to right, then the next row down.
                const int column = i % grid.columns, row = i / grid.columns;
                const double cw = W / grid.columns, ch = H / grid.rows;
                // PDF's y runs upward, so the first row is measured down from H. On a 600 × 800
                // sheet of 2 × 2 cells, page 1 has column 1 and row 0: x = 300 + 8, y = 800 − 400
                // + 8 = 408, size 284 × 384. The 8 points on each side keep neighbours 16 apart.
                sheets.place(source, first + i, {cw * column + 8, H - ch * (row + 1) + 8, cw - 16, ch - 16}, true);
            }
            // Over the placed pages.
            if (overlay) sheets.place(*overlay, s, {0, 0, W, H}, false);
        }
        // Absent when metadata is to be stripped, so title and author are not put back.
        if (metadata) sheets.setInfo(*metadata);
        sheets.write(output, FileIO::Durability::whenPlaced);
    } catch (const PdfError&) {
        throw VisualError(composeMakeText);
    }
}

// Saves again without Ghostscript. Returning `input` itself stands for no result; fitSize tests
// for exactly that path, and for compress it is never strictly smaller than itself.
fs::path kitCompress(const fs::path& input, const fs::path& work) {
    const fs::path out = stageFile(work, "kit-");
    try {
        PdfRewrite::compact(input, out, FileIO::Durability::whenPlaced);
    } catch (const PdfError&) {
        return input;
    }
    return opens(out) ? out : input;
}

std::vector<std::string> compressArguments(int level) {
    // 75 and up gives /screen, 50 to 74 /ebook, and less /printer; compress asks for this from 30
    // on.
    const char* preset = level >= 75 ? "/screen" : level >= 50 ? "/ebook" : "/printer";
    return {"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.6", std::string("-dPDFSETTINGS=") + preset,
            "-dDetectDuplicateImages=true"};
}

// Meant for attempts 2 to 4 of fitSize, each harsher than the one before: /ebook, /screen, then
// /screen with pictures brought down to 50 dpi and a low JPEG quality.
std::vector<std::string> sizeArguments(int attempt) {
    std::vector<std::string> args{"-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.6",
                                  attempt == 2 ? "-dPDFSETTINGS=/ebook" : "-dPDFSETTINGS=/screen",
                                  "-dDetectDuplicateImages=true"};
    if (attempt == 4)
        args.insert(args.end(), {"-dDownsampleColorImages=true", "-dColorImageResolution=50",
                                 "-dDownsampleGrayImages=true", "-dGrayImageResolution=50", "-dJPEGQ=35"});
    return args;
}

fs::path compress(const fs::path& input, int level, const fs::path& work, CancelToken& cancel) {
    fs::path best = input;
    // Our own re-save takes twice as long as Ghostscript on scanned pages and
    // is rarely smaller than its result: it runs only when Ghostscript does
    // not run or makes nothing smaller than the input.
    if (level >= 30)
        if (const std::optional<fs::path> program = ghostscript())
            keepSmaller(best, rewritten(*program, compressArguments(level), input, work, cancel));
    cancel.check();
    // `best` still being the input means Ghostscript was skipped, failed or gained nothing. The
    // same test covers levels below 30, where the re-save is the only attempt.
    if (best == input) keepSmaller(best, kitCompress(input, work));
    cancel.check();
    return best;
}

// Goes from the mildest attempt to the harshest and returns the first that fits, so no more
// quality is given up than needed. Each attempt starts from `input`, not from the previous result,
// so losses do not add up.
fs::path fitSize(const fs::path& input, std::int64_t maxBytes, const fs::path& work, CancelToken& cancel) {
    fs::path best = input;
    const std::optional<fs::path> program = ghostscript();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        cancel.check();
        std::optional<fs::path> result;
        if (attempt == 1) {
            const fs::path kit = kitCompress(input, work);
            // The path comparison tells a real re-save from kitCompress handing the input back.
            if (kit != input) result = kit;
        } else if (program) {
            result = rewritten(*program, sizeArguments(attempt), input, work, cancel);
        }
        // A failed attempt, or a missing Ghostscript, moves on to the next; without the program
        // attempts 2 to 4 all pass here.
        if (!result) continue;
        const std::int64_t size = VisualKit::fileSize(*result);
        if (size <= maxBytes) return *result;
        // Kept for the message alone: a result over the limit is not returned, however close it
        // came.
        if (size < VisualKit::fileSize(best)) best = *result;
    }
    // Names the smallest size reached, which is the input's own when no attempt got below it.
    std::string message = "목표 크기에 맞출 수 없어요 (가장 작게 만든 결과 " +
                          byteCountText(VisualKit::fileSize(best)) + ").";
    if (!program) message += " Ghostscript를 설치하면 더 줄일 수 있어요.";
    throw VisualError(message);
}

fs::path pdfA(const fs::path& input, const fs::path& work, CancelToken& cancel) {
    const std::optional<fs::path> program = ghostscript();
    // Unlike compression, PDF/A has no other road, so a missing program ends the job.
    if (!program) throw VisualError(pdfANeedsGhostscriptText);
    const std::optional<fs::path> profile = Ghostscript::findSRGB(*program);
    const fs::path out = stageFile(work, "pdfa-");
    std::vector<std::string> args = Ghostscript::head();
    // PDFA=2 asks for PDF/A-2, and policy 1 has Ghostscript leave out what the standard forbids
    // instead of giving up on the file.
    args.insert(args.end(), {"-dNOOUTERSAVE", "-dPDFA=2", "-dPDFACompatibilityPolicy=1",
                             "-sColorConversionStrategy=RGB", "-sDEVICE=pdfwrite", "-o", Ghostscript::outputName(out)});
    // Without an sRGB profile the conversion still runs, but no output intent is defined.
    if (profile) {
        const fs::path definition = stageFile(work, "pdfa-def-", ".ps");
        FileIO::writeAtomically(definition, Ghostscript::definition(pdfaDefinition, *profile) + "\n");
        // The definition opens the profile from inside Ghostscript, so leave to read it is given
        // ahead of the files.
        args.insert(args.begin() + 1, Ghostscript::permitRead(*profile));
        // The definition must stand before the input, because Ghostscript runs the files in the
        // order given.
        args.push_back(definition.string());
    }
    args.push_back(input.string());
    // Not wrapped as in `rewritten`: a failed run ends the job, since the user asked for PDF/A and
    // an ordinary PDF would not do.
    VisualKit::run(*program, args, cancel, std::nullopt, false, std::nullopt, ghostscriptTimeout, std::nullopt,
                   std::string(label));
    if (!opens(out)) throw VisualError(pdfAFailedText);
    return out;
}

void publish(const fs::path& source, const fs::path& destination, const std::optional<std::string>& password,
             bool consume) {
    std::error_code ignored;
    // An earlier file of that name is cleared first; the error is ignored because there may be
    // none.
    fs::remove(destination, ignored);
    if (!password || password->empty()) {
        // `consume` says the source is ours to give away. A move leaves no second copy behind,
        // while a file that must stay is copied.
        if (consume) SafeMove::move(source, destination);
        else SafeMove::copy(source, destination);
        return;
    }
    // With a password `consume` plays no part: a protected copy is made beside the source and that
    // copy is moved, so the source stays where it is.
    const fs::path locked = stageFile(source.parent_path(), "protected-");
    try {
        // PdfUnreadable is caught ahead of PdfError so that a source that cannot be read gets a
        // different message from a failed protection. The move comes after, so an unprotected file
        // does not reach the destination.
        PdfRewrite::protect(source, locked, *password, FileIO::Durability::whenPlaced);
    } catch (const PdfUnreadable&) {
        throw VisualError(reopenText);
    } catch (const PdfError&) {
        throw VisualError(protectText);
    }
    SafeMove::move(locked, destination);
}

} // namespace KestCore::PdfOps
