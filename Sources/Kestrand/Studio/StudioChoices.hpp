#pragma once
// The conversion section until its own grid exists: the cards of the recipes the
// studio shows, in one column, with the floating dock at its foot.
#include <QWidget>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class QScrollArea;
class QVBoxLayout;

namespace Kestrand {

class RecipeCard;
class Studio;
class StudioDock;

class StudioChoices final : public QWidget {
public:
    explicit StudioChoices(Studio& studio, QWidget* parent = nullptr);
    ~StudioChoices() override;

    // Shows the studio's recipes and its desk's choice as they are now.
    void refresh();
    // The card of a recipe shown now, else null.
    RecipeCard* card(std::string_view id) const;
    StudioDock* dock() const { return dock_; }

private:
    RecipeCard* cardFor(const std::string& id);
    void hovered(const std::string& id, bool entered);

    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    // Made once per recipe and kept across changes of what is shown.
    std::map<std::string, RecipeCard*, std::less<>> cards_;
    StudioDock* dock_ = nullptr;
};

} // namespace Kestrand
