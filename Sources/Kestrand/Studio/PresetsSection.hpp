#pragma once
// The "프리셋" section: the starter presets to add, the current action saved
// under a new name, the saved presets and chains to apply or delete, and
// the whole list imported from or exported to a presets file.
#include "KestCore/Desk/DeskProfile.hpp"

#include <QScrollArea>

#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Kestrand {

class Studio;

class PresetsSection : public QScrollArea {
public:
    // Import and export ask through the studio's file chooser.
    explicit PresetsSection(Studio& studio, QWidget* parent = nullptr);
    ~PresetsSection() override;

    // The starter cards' buttons, in table order.
    std::vector<QPushButton*> starterButtons() const { return starterButtons_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    // "적용" / "삭제" of a saved row, in list order.
    QPushButton* rowButton(std::size_t row, const QString& title) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildStarters();
    void rebuildSaved();
    int columns() const;

    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    std::vector<KestCore::Profile> starters_;
    std::vector<QPushButton*> starterButtons_;
    QGridLayout* grid_ = nullptr;
    int gridColumns_ = 0;
    QLabel* saveTitle_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* export_ = nullptr;
    QWidget* saved_ = nullptr;
    QVBoxLayout* savedLayout_ = nullptr;
    std::vector<KestCore::Profile> savedShown_;
};

} // namespace Kestrand
