#pragma once
// The metadata window: the current file's fields by group with search, edit,
// add and remove, undo and redo, and saving as a copy or (after a question)
// into the file itself; files no photo reader takes get the clean through
// exiftool, its install hint, or why nothing can be done. Every value lives in
// the metadata editor. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/Metadata/MetadataEditor.hpp"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace Kestrand {

class MetadataFieldList;
class ToolSegments;

class MetadataToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 260;
    static constexpr int searchWidth = 150, thumbnailHeight = 150, sheetWidth = 400;
    static constexpr int panelTextWidth = 420; // the clean and install panels' messages, at most

    // `editor` absent: one made with the standard services.
    explicit MetadataToolView(std::shared_ptr<KestCore::ToolContext> context,
                              std::shared_ptr<KestCore::MetadataEditor> editor = nullptr, QWidget* parent = nullptr);
    ~MetadataToolView() override;

    static void registerKind();

    void save();
    void clean(bool removeAll);

    const std::shared_ptr<KestCore::MetadataEditor>& editor() const { return editor_; }
    QLineEdit* searchField() const { return search_; }
    ToolIconButton* addButton() const { return add_; }
    ToolIconButton* locationButton() const { return removeLocation_; }
    ToolIconButton* removeAllButton() const { return removeAll_; }
    MetadataFieldList* fieldList() const { return list_; }
    // The fallback panel's title while it shows, else empty.
    QString fallbackTitle() const;
    QPushButton* cleanLocationButton() const { return cleanLocation_; }
    QPushButton* cleanAllButton() const { return cleanAll_; }
    QLabel* thumbnail() const { return thumbnail_; }
    QLabel* cameraValue() const { return camera_; }
    QLabel* takenValue() const { return taken_; }
    QLabel* locationValue() const { return location_; }
    ToolSegments* saveMode() const { return saveMode_; }
    QLabel* saveHint() const { return saveHint_; }
    QWidget* readOnlyBox() const { return readOnly_; }
    QWidget* errorBox() const { return error_; }
    QLabel* changedLabel() const { return changed_; }
    // The add sheet while it is open.
    QDialog* addSheet() const;

    void refresh() override;

protected:
    void appear() override;
    void loadCurrent() override;

private:
    QWidget* makeInspector();
    void refreshFallback();
    void refreshSheet();
    bool askInPlace(const std::string& name);

    std::shared_ptr<KestCore::MetadataEditor> editor_;
    bool refreshing_ = false;

    QLineEdit* search_ = nullptr;
    ToolIconButton* add_ = nullptr;
    ToolIconButton* removeLocation_ = nullptr;
    ToolIconButton* removeAll_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    MetadataFieldList* list_ = nullptr;
    QWidget* fallback_ = nullptr;
    std::string fallbackShown_;
    QString fallbackTitle_;
    QPushButton* cleanLocation_ = nullptr;
    QPushButton* cleanAll_ = nullptr;
    std::optional<std::string> cleanErrorShown_;
    QLabel* thumbnail_ = nullptr;
    const void* thumbnailShown_ = nullptr;
    QLabel* camera_ = nullptr;
    QLabel* taken_ = nullptr;
    QLabel* locationIcon_ = nullptr;
    QLabel* location_ = nullptr;
    ToolSegments* saveMode_ = nullptr;
    QLabel* saveHint_ = nullptr;
    ToolNoticeLine* readOnly_ = nullptr;
    QWidget* error_ = nullptr;
    std::optional<std::string> errorShown_;
    QLabel* changed_ = nullptr;
    QPointer<QDialog> sheet_;
};

} // namespace Kestrand
