#pragma once
// The sheet print window: the workbook's sheets with their ticks, the
// selected sheet's preview rendered by the office suite, the inspector with
// that sheet's page settings, and the footer that exports the PDFs beside
// the workbook. All settings live in the sheet print editor. Main thread only.
#include "Kestrand/Tools/Framework/ToolView.hpp"

#include "KestCore/ToolKit/SheetPrint/SheetPrintEditor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedLayout;

namespace Kestrand {

class PdfPagesView;
class ToolSegments;
class ToolSlider;
class ToolSpinner;
class ToolToggle;

class SheetPrintToolView : public ToolView {
public:
    static constexpr double inspectorWidth = 300;
    static constexpr int listWidth = 190, marginFieldWidth = 52, marginTitleWidth = 34;

    explicit SheetPrintToolView(std::shared_ptr<KestCore::ToolContext> context, QWidget* parent = nullptr);
    ~SheetPrintToolView() override;

    static void registerKind();
    void exportPDFs();
    void refreshPreview();
    // A margin as the field shows it, in the system locale with at most one fraction digit.
    static QString marginText(double millimetres);

    const std::shared_ptr<KestCore::SheetPrintEditor>& editor() const { return editor_; }
    bool exporting() const { return editor_->saving(); }
    ToolIconButton* refreshButton() const { return refresh_; }
    QListWidget* sheetList() const { return list_; }
    PdfPagesView* pages() const { return pages_; }
    // The placeholder's title while one shows, else empty.
    QString placeholderTitle() const;
    QWidget* inspectorBox() const { return inspector_; }
    QLineEdit* rangeField() const { return range_; }
    QLabel* rangeHint() const { return rangeHint_; }
    ToolSegments* paperSegments() const { return paper_; }
    ToolSegments* orientationSegments() const { return orientation_; }
    ToolSegments* sizeSegments() const { return size_; }
    QLabel* fitWideLabel() const { return fitWideLabel_; }
    QLabel* fitTallLabel() const { return fitTallLabel_; }
    QSpinBox* fitWideStepper() const { return fitWide_; }
    QSpinBox* fitTallStepper() const { return fitTall_; }
    ToolSlider* scaleSlider() const { return scale_; }
    QComboBox* orderBox() const { return order_; }
    const std::vector<QLineEdit*>& marginFields() const { return margins_; } // top, bottom, left, right
    ToolToggle* perSheetToggle() const { return perSheet_; }
    QWidget* leadingBox() const { return leading_; }

    void refresh() override;

protected:
    void appear() override;
    void loadCurrent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeInspector();
    void selectionChanged();

    std::shared_ptr<KestCore::SheetPrintEditor> editor_;
    bool refreshing_ = false, loaded_ = false;
    std::optional<std::string> lastSelected_;

    ToolIconButton* refresh_ = nullptr;
    QListWidget* list_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    QWidget* placeholderBox_ = nullptr;
    int placeholderState_ = -1;
    QString placeholderTitle_;
    QWidget* pagesBox_ = nullptr;
    PdfPagesView* pages_ = nullptr;
    QWidget* busy_ = nullptr;
    QWidget* inspector_ = nullptr;
    QLineEdit* range_ = nullptr;
    QLabel* rangeHint_ = nullptr;
    ToolSegments* paper_ = nullptr;
    ToolSegments* orientation_ = nullptr;
    ToolSegments* size_ = nullptr;
    QWidget* fitRow_ = nullptr;
    QLabel* fitWideLabel_ = nullptr;
    QLabel* fitTallLabel_ = nullptr;
    QSpinBox* fitWide_ = nullptr;
    QSpinBox* fitTall_ = nullptr;
    ToolSlider* scale_ = nullptr;
    QComboBox* order_ = nullptr;
    std::vector<QLineEdit*> margins_;
    ToolToggle* perSheet_ = nullptr;
    QWidget* leading_ = nullptr;
    std::optional<std::string> leadingShown_;
    bool leadingWarning_ = false;
};

} // namespace Kestrand
