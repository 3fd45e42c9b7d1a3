#include "KestCore/Platform/Pdf/PdfArrangement.hpp"

#include "KestCore/Platform/Files/FileIO.hpp"
#include "KestCore/Platform/Pdf/PdfOutline.hpp"
#include "KestCore/Platform/Pdf/PdfOutput.hpp"
#include "KestCore/Platform/Pdf/PdfQuiet.hpp"

#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace KestCore {

struct PdfBuilt::Work {
    // Every source's bytes: the documents below read from them until written, whatever becomes of the sources.
    std::vector<std::shared_ptr<const std::string>> bytes;
    // The output, read from the first source's bytes.
    std::unique_ptr<QPDF> out;
    // Fresh readings of the other sources: copied pages read their streams from them when written.
    std::vector<std::unique_ptr<QPDF>> others;
};

PdfBuilt::PdfBuilt(std::unique_ptr<Work> work) : work_(std::move(work)) {}
PdfBuilt::PdfBuilt(PdfBuilt&&) noexcept = default;
PdfBuilt& PdfBuilt::operator=(PdfBuilt&&) noexcept = default;
PdfBuilt::~PdfBuilt() = default;

void PdfBuilt::place(const fs::path& target) const {
    try {
        PdfOutput::write(*work_->out, target, {}, FileIO::Durability::synced, PdfOutput::Arrival::ifFree);
    } catch (const FileError&) {
        throw;
    } catch (const std::exception& e) {
        throw PdfError(e.what());
    }
}

namespace {

using PageMap = std::unordered_map<PdfPageRef, QPDFObjectHandle>;

// One document whose outline, links and named destinations are read: the
// output itself for the first source, a fresh reading for any other.
struct Reading {
    QPDF* document = nullptr;
    int number = 0;
    std::vector<QPDFPageObjectHelper> pages;
    std::unique_ptr<QPDFNameTreeObjectHelper> names;

    // A destination array, named destinations looked up; null when there is none.
    QPDFObjectHandle resolved(QPDFObjectHandle dest) {
        if (dest.isName() || dest.isString()) {
            const std::string name = dest.isName() ? dest.getName().substr(1) : dest.getUTF8Value();
            QPDFObjectHandle found = QPDFObjectHandle::newNull();
            QPDFObjectHandle root = document->getRoot();
            if (QPDFObjectHandle dests = root.getKey("/Dests"); dests.isDictionary())
                found = dests.getKey("/" + name);
            if (found.isNull() && dest.isString()) {
                if (!names) {
                    QPDFObjectHandle tree = root.getKey("/Names").getKey("/Dests");
                    if (tree.isDictionary()) names = std::make_unique<QPDFNameTreeObjectHelper>(tree, *document);
                }
                if (names) names->findObject(name, found);
            }
            dest = found;
        }
        if (dest.isDictionary()) dest = dest.getKey("/D");
        return dest.isArray() ? dest : QPDFObjectHandle::newNull();
    }

    static bool goTo(QPDFObjectHandle action) {
        return action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo");
    }

    // An outline item's target: its destination, else its go-to action's.
    QPDFObjectHandle itemTarget(QPDFObjectHandle item) {
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (dest.isNull() && goTo(item.getKey("/A"))) dest = item.getKey("/A").getKey("/D");
        return resolved(dest);
    }

    // An annotation's target: its go-to action's destination, else its own.
    QPDFObjectHandle annotationTarget(QPDFObjectHandle annotation) {
        QPDFObjectHandle action = annotation.getKey("/A");
        if (goTo(action) && !action.getKey("/D").isNull()) return resolved(action.getKey("/D"));
        return resolved(annotation.getKey("/Dest"));
    }
};

struct Builder {
    QPDF& out;
    PageMap map;

    // The same destination on its mapped page: only the page reference
    // changes, so /XYZ keeps its point and zoom and the /Fit kinds their meaning.
    QPDFObjectHandle mapped(const Reading& reading, QPDFObjectHandle dest) {
        if (!dest.isArray() || dest.getArrayNItems() < 1) return QPDFObjectHandle::newNull();
        QPDFObjectHandle page = dest.getArrayItem(0);
        if (!page.isIndirect()) return QPDFObjectHandle::newNull();
        const QPDFObjGen og = page.getObjGen();
        const auto found = map.find(PdfPageRef{reading.number, og.getObj(), og.getGen()});
        if (found == map.end()) return QPDFObjectHandle::newNull();
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        copy.appendItem(found->second);
        for (int i = 1; i < dest.getArrayNItems(); ++i) {
            QPDFObjectHandle item = dest.getArrayItem(i);
            // Points and zooms are numbers; an indirect one is read, anything else odd is null.
            if (!item.isIndirect()) copy.appendItem(item.shallowCopy());
            else if (item.isNumber()) copy.appendItem(QPDFObjectHandle::newReal(item.getNumericValue(), 4, true));
            else copy.appendItem(QPDFObjectHandle::newNull());
        }
        return copy;
    }

    // An object of `reading` as one of the output.
    QPDFObjectHandle carried(Reading& reading, QPDFObjectHandle object) {
        if (reading.document == &out) return object.isIndirect() ? object : object.shallowCopy();
        if (!object.isIndirect()) object = reading.document->makeIndirectObject(object);
        return out.copyForeignObject(object);
    }

    std::optional<PdfOutlineItem> bookmark(Reading& reading, QPDFObjectHandle item, int depth, std::set<QPDFObjGen>& seen) {
        if (depth > PdfArrangement::outlineDepthLimit) return std::nullopt;
        PdfOutlineItem made;
        QPDFObjectHandle title = item.getKey("/Title");
        made.title = QPDFObjectHandle::newUnicodeString(title.isString() ? title.getUTF8Value() : std::string());
        made.dest = mapped(reading, reading.itemTarget(item));
        if (made.dest.isNull()) {
            QPDFObjectHandle action = item.getKey("/A");
            if (action.isDictionary() && !Reading::goTo(action)) made.action = carried(reading, action);
        }
        made.children = children(reading, item, depth + 1, seen);
        QPDFObjectHandle count = item.getKey("/Count");
        made.open = count.isInteger() && count.getIntValue() > 0;
        if (made.dest.isNull() && made.action.isNull() && made.children.empty()) return std::nullopt;
        return made;
    }

    // The items under `parent`, each met once: a /Next or /First loop ends where it closes.
    std::vector<PdfOutlineItem> children(Reading& reading, QPDFObjectHandle parent, int depth, std::set<QPDFObjGen>& seen) {
        std::vector<PdfOutlineItem> made;
        for (QPDFObjectHandle child = parent.getKey("/First"); child.isDictionary(); child = child.getKey("/Next")) {
            if (child.isIndirect() && !seen.insert(child.getObjGen()).second) break;
            if (auto copy = bookmark(reading, child, depth, seen)) made.push_back(std::move(*copy));
        }
        return made;
    }
};

// A page label dictionary made anew of its three entries, so nothing of its file comes along.
QPDFObjectHandle plainLabel(QPDFObjectHandle label) {
    QPDFObjectHandle made = QPDFObjectHandle::newDictionary();
    if (QPDFObjectHandle style = label.getKey("/S"); style.isName())
        made.replaceKey("/S", QPDFObjectHandle::newName(style.getName()));
    if (QPDFObjectHandle prefix = label.getKey("/P"); prefix.isString())
        made.replaceKey("/P", QPDFObjectHandle::newString(prefix.getStringValue()));
    if (QPDFObjectHandle start = label.getKey("/St"); start.isInteger() && start.getIntValue() != 1)
        made.replaceKey("/St", QPDFObjectHandle::newInteger(start.getIntValue()));
    return made;
}

long long labelStart(QPDFObjectHandle label) {
    QPDFObjectHandle start = label.getKey("/St");
    return start.isInteger() ? start.getIntValue() : 1;
}

// Whether `label` on page `at` is what the run begun by `first` on page `from` gives there anyway.
bool continues(QPDFObjectHandle first, long long from, QPDFObjectHandle label, long long at) {
    if (first.getKey("/S").unparse() != label.getKey("/S").unparse()) return false;
    if (first.getKey("/P").unparse() != label.getKey("/P").unparse()) return false;
    return !label.getKey("/S").isName() || labelStart(label) == labelStart(first) + (at - from);
}

// Each output page keeps the label it had in its own file; a page of a file
// without labels keeps its page number there. Null when no file has labels,
// or when one's labels cannot be read (a damaged number tree): then the new
// file has none.
QPDFObjectHandle pageLabels(std::vector<Reading>& readings, const std::vector<std::pair<std::size_t, int>>& pages) {
    try {
        std::vector<std::unique_ptr<QPDFPageLabelDocumentHelper>> helpers;
        bool any = false;
        for (Reading& from : readings) {
            helpers.push_back(std::make_unique<QPDFPageLabelDocumentHelper>(*from.document));
            any = any || helpers.back()->hasPageLabels();
        }
        if (!any) return QPDFObjectHandle::newNull();
        QPDFObjectHandle nums = QPDFObjectHandle::newArray();
        QPDFObjectHandle first;
        long long from = 0;
        for (std::size_t at = 0; at < pages.size(); ++at) {
            const auto [reading, index] = pages[at];
            QPDFObjectHandle label;
            if (helpers[reading]->hasPageLabels()) label = helpers[reading]->getLabelForPage(index);
            if (label.isDictionary()) {
                label = plainLabel(label);
            } else {
                // No range covers the page: it is known by its number, as a file without labels shows it.
                label = QPDFObjectHandle::newDictionary();
                label.replaceKey("/S", QPDFObjectHandle::newName("/D"));
                if (index != 0) label.replaceKey("/St", QPDFObjectHandle::newInteger(index + 1));
            }
            const auto position = static_cast<long long>(at);
            // Only where a run changes: a thousand pages numbered on need one entry.
            if (first.isInitialized() && continues(first, from, label, position)) continue;
            nums.appendItem(QPDFObjectHandle::newInteger(position));
            nums.appendItem(label);
            first = label;
            from = position;
        }
        QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
        tree.replaceKey("/Nums", nums);
        return tree;
    } catch (const std::exception&) {
        return QPDFObjectHandle::newNull();
    }
}

// A fresh document of a source's bytes, which `work` keeps for as long as it reads them.
std::unique_ptr<QPDF> reading(PdfBuilt::Work& work, const PdfSource& source) {
    work.bytes.push_back(source.sharedBytes());
    const std::string& bytes = *work.bytes.back();
    std::unique_ptr<QPDF> q = PdfQuiet::document();
    q->processMemoryFile("source", bytes.data(), bytes.size());
    return q;
}

} // namespace

std::variant<PdfBuilt, PdfBuildError> PdfArrangement::build(const PdfSource& source,
                                                            const std::vector<PdfChosenPage>& chosen,
                                                            const std::optional<PdfInfo>& attributes) {
    try {
        if (source.state() != PdfSource::State::open) return PdfBuildError::read;
        auto work = std::make_unique<PdfBuilt::Work>();
        try {
            work->out = reading(*work, source);
        } catch (const std::exception&) {
            return PdfBuildError::read;
        }
        QPDF& out = *work->out;
        if (attributes) out.getTrailer().replaceKey("/Info", PdfQuiet::infoDictionary(out, *attributes));
        if (chosen.empty()) return PdfBuildError::write;

        QPDFPageDocumentHelper pageHelper(out);
        pageHelper.pushInheritedAttributesToPage();
        std::vector<Reading> readings(1);
        readings[0] = {&out, source.number(), pageHelper.getAllPages(), nullptr};
        std::unordered_map<const PdfSource*, std::size_t> readingOf{{&source, 0}};
        const std::size_t sourcePages = readings[0].pages.size();

        // Each chosen page's reading, its page there and its page in the output.
        struct Placed {
            std::size_t reading;
            int sourceIndex;
            QPDFObjectHandle loaded, output;
        };
        std::vector<Placed> placed;
        Builder builder{out, {}};
        bool unchanged = chosen.size() == sourcePages;
        for (std::size_t at = 0; at < chosen.size(); ++at) {
            const PdfChosenPage& page = chosen[at];
            if (!page.source || page.source->state() != PdfSource::State::open) return PdfBuildError::read;
            auto [known, fresh] = readingOf.try_emplace(page.source, readings.size());
            if (fresh) {
                work->others.push_back(reading(*work, *page.source));
                QPDF& other = *work->others.back();
                readings.push_back({&other, page.source->number(), QPDFPageDocumentHelper(other).getAllPages(), nullptr});
            }
            Reading& from = readings[known->second];
            if (page.sourceIndex < 0 || static_cast<std::size_t>(page.sourceIndex) >= from.pages.size())
                return PdfBuildError::read;
            QPDFObjectHandle loaded = from.pages[static_cast<std::size_t>(page.sourceIndex)].getObjectHandle();
            QPDFObjectHandle output = from.document == &out ? loaded : out.copyForeignObject(loaded);
            if (!output.isPageObject()) return PdfBuildError::read;
            const QPDFObjGen og = loaded.getObjGen();
            // A page chosen twice is one object in the tree twice: the second is its own copy.
            if (builder.map.count(PdfPageRef{from.number, og.getObj(), og.getGen()}) != 0)
                output = out.makeIndirectObject(output.shallowCopy());
            else builder.map.emplace(PdfPageRef{from.number, og.getObj(), og.getGen()}, output);
            QPDFPageObjectHelper(output).rotatePage(PdfQuiet::quarterTurn(page.rotation), false);
            placed.push_back({known->second, page.sourceIndex, loaded, output});
            unchanged = unchanged && from.document == &out && page.sourceIndex == static_cast<int>(at);
        }
        if (unchanged) return PdfBuilt(std::move(work));

        // The tree holds the chosen pages alone, in order; the old inner nodes are no longer reached.
        QPDFObjectHandle pagesRoot = out.getRoot().getKey("/Pages");
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (Placed& page : placed) {
            page.output.replaceKey("/Parent", pagesRoot);
            kids.appendItem(page.output);
        }
        pagesRoot.replaceKey("/Kids", kids);
        pagesRoot.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(placed.size())));
        out.updateAllPagesCache();

        // Outline: the first source's, then each other source's once, in order of first use.
        std::vector<PdfOutlineItem> items;
        for (Reading& from : readings) {
            QPDFObjectHandle root = from.document->getRoot().getKey("/Outlines");
            if (!root.isDictionary()) continue;
            std::set<QPDFObjGen> seen;
            for (auto& item : builder.children(from, root, 1, seen)) items.push_back(std::move(item));
        }
        PdfOutline::set(out, items);

        // Form fields of another file's pages join the output's form: a copied page brings only its widgets.
        {
            std::unique_ptr<QPDFAcroFormDocumentHelper> outForm;
            std::unordered_map<std::size_t, std::unique_ptr<QPDFAcroFormDocumentHelper>> forms;
            for (Placed& page : placed) {
                if (page.reading == 0) continue;
                auto& form = forms[page.reading];
                if (!form) form = std::make_unique<QPDFAcroFormDocumentHelper>(*readings[page.reading].document);
                if (!form->hasAcroForm()) continue;
                if (!outForm) outForm = std::make_unique<QPDFAcroFormDocumentHelper>(out);
                outForm->fixCopiedAnnotations(page.output, page.loaded, *form);
            }
        }

        // Links, read from the page as loaded: a copied page's references to other pages are gone.
        for (Placed& page : placed) {
            Reading& from = readings[page.reading];
            QPDFObjectHandle loadedAnnots = page.loaded.getKey("/Annots");
            QPDFObjectHandle outputAnnots = page.output.getKey("/Annots");
            const int count = loadedAnnots.isArray() ? loadedAnnots.getArrayNItems() : 0;
            if (count != (outputAnnots.isArray() ? outputAnnots.getArrayNItems() : 0)) return PdfBuildError::write;
            if (count == 0) continue;
            // Targets first: for a page of the first source both sides are the same objects.
            std::vector<QPDFObjectHandle> targets;
            for (int i = 0; i < count; ++i) {
                QPDFObjectHandle annotation = loadedAnnots.getArrayItem(i);
                targets.push_back(annotation.isDictionary() ? from.annotationTarget(annotation) : QPDFObjectHandle::newNull());
            }
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < count; ++i) {
                QPDFObjectHandle annotation = outputAnnots.getArrayItem(i);
                if (targets[std::size_t(i)].isNull() || !annotation.isDictionary()) {
                    kept.appendItem(annotation);
                    continue;
                }
                QPDFObjectHandle dest = builder.mapped(from, targets[std::size_t(i)]);
                if (!dest.isNull()) {
                    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
                    action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
                    action.replaceKey("/D", dest);
                    annotation.replaceKey("/A", action);
                    annotation.removeKey("/Dest");
                    kept.appendItem(annotation);
                } else if (annotation.getKey("/Subtype").isNameAndEquals("/Link")) {
                    continue;
                } else {
                    annotation.removeKey("/A");
                    annotation.removeKey("/Dest");
                    kept.appendItem(annotation);
                }
            }
            page.output.replaceKey("/Annots", kept);
        }

        // What only led to pages left out: an opening view on one, numbering for the old order.
        QPDFObjectHandle catalog = out.getRoot();
        QPDFObjectHandle open = catalog.getKey("/OpenAction");
        if (open.isArray() || Reading::goTo(open)) {
            QPDFObjectHandle dest = builder.mapped(readings[0], open.isArray() ? open : readings[0].resolved(open.getKey("/D")));
            if (dest.isNull()) catalog.removeKey("/OpenAction");
            else catalog.replaceKey("/OpenAction", dest);
        }
        {
            std::vector<std::pair<std::size_t, int>> labelled;
            for (const Placed& page : placed) labelled.emplace_back(page.reading, page.sourceIndex);
            QPDFObjectHandle labels = pageLabels(readings, labelled);
            if (labels.isNull()) catalog.removeKey("/PageLabels");
            else catalog.replaceKey("/PageLabels", labels);
        }
        std::set<QPDFObjGen> gone;
        for (const QPDFPageObjectHelper& page : readings[0].pages) {
            const QPDFObjGen og = page.getObjectHandle().getObjGen();
            if (!builder.map.count(PdfPageRef{readings[0].number, og.getObj(), og.getGen()})) gone.insert(og);
        }
        const auto leadsAway = [&](QPDFObjectHandle dest) {
            if (dest.isDictionary()) dest = dest.getKey("/D");
            return dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect() &&
                   gone.count(dest.getArrayItem(0).getObjGen()) != 0;
        };
        if (QPDFObjectHandle dests = catalog.getKey("/Dests"); dests.isDictionary())
            for (const std::string& key : dests.getKeys())
                if (leadsAway(dests.getKey(key))) dests.removeKey(key);
        if (QPDFObjectHandle tree = catalog.getKey("/Names").getKey("/Dests"); tree.isDictionary()) {
            QPDFNameTreeObjectHelper names(tree, out);
            std::vector<std::string> away;
            for (const auto& [key, value] : names)
                if (leadsAway(value)) away.push_back(key);
            for (const std::string& key : away) names.remove(key);
        }
        // Form fields whose every widget lived on a page left out.
        std::set<QPDFObjGen> shown;
        for (Placed& page : placed)
            if (QPDFObjectHandle annots = page.output.getKey("/Annots"); annots.isArray())
                for (int i = 0; i < annots.getArrayNItems(); ++i)
                    if (annots.getArrayItem(i).isIndirect()) shown.insert(annots.getArrayItem(i).getObjGen());
        if (QPDFObjectHandle fields = catalog.getKey("/AcroForm").getKey("/Fields"); fields.isArray()) {
            QPDFObjectHandle kept = QPDFObjectHandle::newArray();
            for (int i = 0; i < fields.getArrayNItems(); ++i) {
                QPDFObjectHandle field = fields.getArrayItem(i);
                std::vector<QPDFObjectHandle> widgets;
                if (field.getKey("/Subtype").isNameAndEquals("/Widget")) widgets.push_back(field);
                if (QPDFObjectHandle kids = field.getKey("/Kids"); kids.isArray())
                    for (int k = 0; k < kids.getArrayNItems(); ++k)
                        if (kids.getArrayItem(k).getKey("/Subtype").isNameAndEquals("/Widget"))
                            widgets.push_back(kids.getArrayItem(k));
                const bool somewhere = std::any_of(widgets.begin(), widgets.end(), [&](QPDFObjectHandle widget) {
                    return widget.isIndirect() && shown.count(widget.getObjGen()) != 0;
                });
                if (widgets.empty() || somewhere) kept.appendItem(field);
            }
            catalog.getKey("/AcroForm").replaceKey("/Fields", kept);
        }
        // Pages of the first source left out are gone, whatever still names them.
        for (const QPDFObjGen& og : gone) out.replaceObject(og, QPDFObjectHandle::newNull());
        return PdfBuilt(std::move(work));
    } catch (const std::exception&) {
        return PdfBuildError::read;
    }
}

} // namespace KestCore
