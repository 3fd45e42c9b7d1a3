// test-label: user-mends
// A failure card offers "다시 시도" only when there is a job behind it to run again.
#include "Kestrand/Feedback/ToastCard.hpp"

#include "KestCore/Platform/Text/UUID.hpp"
#include "KestCore/Texts/L10n.hpp"

#include <gtest/gtest.h>

using namespace Kestrand;
using namespace KestCore;

namespace {

std::vector<std::string> titles(const ToastCard& card) {
    std::vector<std::string> out;
    for (const auto& action : card.actions()) out.push_back(action.title.toStdString());
    return out;
}

} // namespace

TEST(ToastRetry, OnlyAJobsFailureCardOffersRetry) {
    L10n::setLanguage("ko");
    ToastModel model;
    int retried = 0;
    model.onRetry = [&](const std::string&) { ++retried; };

    // A refused link or a failed write of the editor: a card of its own, no job.
    const std::string refused = model.begin(makeUUID(), "https://example.org/a.png", "", false);
    model.finish(refused, ToastOutcome::Failed{"거부됨"}, {}, "거부됨");
    ToastCard link(model, *model.item(refused), ThemeSettings{});
    EXPECT_EQ(titles(link), std::vector<std::string>{L10n::t("toast.copyDetails")});

    JobSnapshot job;
    job.id = "JOB";
    job.title = "사진";
    job.presetName = "JPG로";
    job.state = JobState::failed;
    FileSnapshot file;
    file.input = "/tmp/a.png";
    file.state = FileState::failed;
    file.message = "too big";
    job.files = {file};
    model.show(job);
    ASSERT_NE(model.item("JOB"), nullptr);
    ToastCard failed(model, *model.item("JOB"), ThemeSettings{});
    EXPECT_EQ(titles(failed), (std::vector<std::string>{L10n::t("toast.copyDetails"), L10n::t("toast.retry")}));
    EXPECT_EQ(retried, 0);
}
