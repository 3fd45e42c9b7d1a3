#pragma once
// Comic archives (CBZ, CBR, CB7, CBT, or any archive the reader opens): their
// page pictures in reading order, and those pages as a PDF, a fixed-layout
// EPUB, a CBZ with uniform page names or the text recognised on them.
#include "KestCore/Kernel/Model/ConversionEngine.hpp"
#include "KestCore/Platform/Processes/CancelToken.hpp"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace KestCore::DocComics {

namespace fs = std::filesystem;

inline constexpr const char* noPages = "만화 압축 파일 안에 이미지가 없어요.";

// The extensions, in lower case, that count as pages.
const std::set<std::string>& imageExts();

// Whether a member path names a page: no hidden or "__MACOSX" component,
// and a page extension.
bool isPage(std::string_view path);

struct Page {
    std::string name; // the member path in the archive
    fs::path file;    // its bytes, unpacked
};

// The pages unpacked into `folder` (made here, left for the caller's work
// folder to take away) and ordered as a reader turns them: natural order of
// the whole path, case aside, archive order for ties. Only one page is ever
// in memory. Throws DocError, CancelledError.
std::vector<Page> pages(const fs::path& archive, const fs::path& folder, const CancelToken* cancel = nullptr);

// One PDF page per picture that decodes, through the image layer; the pages'
// folder must hold nothing but them.
void pdf(const std::vector<Page>& pages, const fs::path& to, CancelToken& cancel,
         const std::function<void(double)>& progress);
void epub(const std::vector<Page>& pages, const std::string& title, const fs::path& to);
// The letters of the pages, in page order, recognised by the image module's
// in-process recogniser; the options' language hints apply. Pages without
// letters give none, and no page with any fails with "인식된 글자가 없어요.";
// a recogniser without its language data fails with its install hint.
void text(const std::vector<Page>& pages, const fs::path& to, const PresetOptions& options, CancelToken& cancel,
          const std::function<void(double)>& progress);
void cbz(const std::vector<Page>& pages, const fs::path& to);

// Every page of a PDF drawn as a viewer shows it, at `dpi` (clamped to
// 36…600) on white, as JPEG pages "0001.jpg" … stored in a CBZ; progress
// page by page. A locked or unreadable PDF fails before `to` is made; no
// password is ever tried.
void pdfToCBZ(const fs::path& pdf, const fs::path& to, int dpi, CancelToken& cancel,
              const std::function<void(double)>& progress);

} // namespace KestCore::DocComics
