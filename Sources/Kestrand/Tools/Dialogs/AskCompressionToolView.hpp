#pragma once
// The compression question: one card per kind of file with its slider, the
// input size, the estimate and the change; answers with the chosen options.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Dialogs/CompressionAsker.hpp"

#include <QLabel>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QHBoxLayout;
class QPushButton;
class QLabel;
class QVBoxLayout;
class QScrollArea;

namespace Kestrand {

class ToolToggle;

// The badge under an estimate: its text and whether it reads smaller,
// larger or about the same.
struct CompressionBadge {
    enum class Tone { smaller, larger, same };
    std::string text;
    Tone tone = Tone::same;
};
CompressionBadge compressionBadge(std::int64_t input, std::int64_t estimate);

class AskCompressionToolView : public ToolView {
public:
    // `services` as the asker's; absent members are the real ones.
    explicit AskCompressionToolView(std::shared_ptr<KestCore::ToolContext> context,
                                    KestCore::CompressionServices services = {}, QWidget* parent = nullptr);
    ~AskCompressionToolView() override;

    const std::shared_ptr<KestCore::CompressionAsker>& asker() const { return asker_; }
    void confirm();
    void cancel();
    void refresh() override;

protected:
    // Once, when first shown: the window grows to hold every card, within its screen.
    void appear() override { fitHeight(); }
    void changeEvent(QEvent* event) override;

private:
    struct Card;
    // A label in a shade of the text colour that follows the window's scheme.
    QLabel* fadedLabel(const QString& text, int points, double alpha);
    // The same, its text said again after a language switch.
    QLabel* saidLabel(std::function<QString()> text, int points, double alpha);
    void makeTitle();
    QScrollArea* makeScroll();
    std::unique_ptr<Card> makeCard(KestCore::CompressionKind kind);
    QHBoxLayout* makeCardTitle(KestCore::CompressionKind kind);
    QVBoxLayout* makeCardScale(Card& card);
    QHBoxLayout* makeCardEstimate(Card& card);
    std::vector<QWidget*> makeFooter();
    void bindKeys();
    void fitHeight();

    std::shared_ptr<KestCore::CompressionAsker> asker_;
    std::vector<std::unique_ptr<Card>> cards_;
    QPushButton* confirm_ = nullptr;
    ToolToggle* save_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<std::pair<QPointer<QLabel>, double>> faded_;
};

// Announces the view to the tool launcher for `askCompression`.
void registerAskCompressionToolView();

} // namespace Kestrand
