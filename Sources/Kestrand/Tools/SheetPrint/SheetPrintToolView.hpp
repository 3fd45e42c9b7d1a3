#pragma once
// The sheet print window: the workbook's sheets with their ticks, the
// selected sheet's preview rendered by the office suite, the inspector with
// that sheet's page settings, and the footer that exports the PDFs beside
// the workbook. All settings live in the sheet print editor. Main thread only.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"
#include "KestCore/ToolKit/SheetPrint/SheetPrintEditor.hpp"

#include <QWidget>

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
class ToolBatchFooter;
class ToolFileLabel;
class ToolIconButton;
class ToolSegments;
class ToolSlider;
class ToolSpinner;
class ToolToggle;

class SheetPrintToolView : public QWidget {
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

    const std::shared_ptr<KestCore::ToolContext>& context() const { return context_; }
    const std::shared_ptr<KestCore::SheetPrintEditor>& editor() const { return editor_; }
    bool exporting() const { return exporting_; }
    ToolFileLabel* fileLabel() const { return fileLabel_; }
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
    ToolBatchFooter* footer() const { return footer_; }
    QWidget* leadingBox() const { return leading_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    QWidget* makeInspector();
    void selectionChanged();

    std::shared_ptr<KestCore::ToolContext> context_;
    std::shared_ptr<KestCore::SheetPrintEditor> editor_;
    KestCore::Observable::Token token_ = 0;
    bool shown_ = false, exporting_ = false, refreshing_ = false;
    std::optional<std::string> lastSelected_;

    ToolFileLabel* fileLabel_ = nullptr;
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
    ToolBatchFooter* footer_ = nullptr;
};

} // namespace Kestrand
