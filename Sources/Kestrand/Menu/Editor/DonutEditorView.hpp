#pragma once
#include "KestCore/MenuKit/Editor/DonutEditorModel.hpp"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAccessibleInterface;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QScrollArea;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;
class QPushButton;
class QSlider;
class QToolButton;

namespace Kestrand {

class DonutEditorRing;
class SegmentedControl;
class SliceEditSheet;

// The menu editor page over one editor model: the profiles, the live ring of the selected one
// with its face picker, capacity badge and toolbar, and a searchable palette with the look's
// controls. Every control writes the model; every change of the model comes back through
// sync(), with the controls' signals blocked so that showing a value never writes it back.
class DonutEditorView final : public QWidget {
    Q_OBJECT

public:
    using Model = KestCore::MenuKit::DonutEditorModel;

    explicit DonutEditorView(const std::shared_ptr<Model>& model, QWidget* parent = nullptr);
    ~DonutEditorView() override;

    // One profile: name, extension chips and, on hover or selection, the move buttons.
    class ProfileRow;

    struct Controls {
        std::vector<ProfileRow*> profiles;
        QLabel* title = nullptr;
        SegmentedControl* face = nullptr;
        QLabel* capacity = nullptr;
        DonutEditorRing* ring = nullptr;
        std::array<QPushButton*, 3> toolbar{}; // group, copy to folder, new item
        QLineEdit* search = nullptr;
        QListView* palette = nullptr;
        QLabel* noMatch = nullptr;
        std::array<QSlider*, 6> sliders{};
        std::array<QLabel*, 6> values{};
        QCheckBox* captions = nullptr;
        QCheckBox* wheelFlip = nullptr;
        QComboBox* flipKey = nullptr;
        SegmentedControl* progress = nullptr;
    };
    const Controls& controls() const { return controls_; }
    // Run each time the page is shown, before it shows the model (the bridge reloads the library).
    std::function<void()> onShown;
    QColor accent() const { return accent_; }
    // What dragging a palette row offers: one plain text, "kestrand-slice:" and the id.
    static QMimeData* dragData(const std::string& paletteID);
    // The palette list's role holding a row's id.
    static constexpr int paletteIDRole = Qt::UserRole + 1;
    // Slider positions run over this many steps, so the value is near continuous.
    static constexpr int sliderSteps = 10000;

    // The palette row's "도넛에 추가": what a double click does.
    static const QString& addAction();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class PaletteAccess;
    static QAccessibleInterface* paletteAccessible(const QString& className, QObject* object);
    void sync();
    // Fits the columns to the page's width: the side columns give way on a narrow page, and the
    // header and toolbar wrap where the ring column is too narrow for one row.
    void fitColumns();
    void syncProfiles();
    void syncLook();
    void addFromToolbar(void (Model::*add)());
    void insertAtEnd(const std::string& paletteID);

    std::weak_ptr<Model> model_;
    KestCore::Observable::Token token_ = 0;
    Controls controls_;
    QWidget* profileList_ = nullptr;
    QWidget* profileColumn_ = nullptr;
    QWidget* paletteColumn_ = nullptr;
    QGridLayout* header_ = nullptr;
    QBoxLayout* toolbar_ = nullptr;
    QScrollArea* lookScroll_ = nullptr;
    QString title_; // the header's title, shown elided
    QColor accent_;
    QPointer<SliceEditSheet> sheet_;
    class PaletteItems;
    PaletteItems* items_ = nullptr;
    std::unique_ptr<PaletteAccess> access_;
};

class DonutEditorView::ProfileRow final : public QWidget {
    Q_OBJECT

public:
    ProfileRow(const KestCore::MenuKit::MenuProfileDraft& draft, QWidget* parent = nullptr);

    const std::string& profileID() const { return id_; }
    void setState(bool selected, bool canUp, bool canDown, const QColor& accent);
    bool selected() const { return selected_; }
    QToolButton* up() const { return up_; }
    QToolButton* down() const { return down_; }
    // The chips' texts as shown ("PNG", "+2"), or "나머지 전부".
    QStringList chipTexts() const;
    const std::vector<std::string>& extensions() const { return extensions_; }
    QString nameText() const { return fullName_; }

    std::function<void()> onSelect;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showButtons();

    std::string id_;
    QString fullName_; // shown elided to the row
    QLabel* name_ = nullptr;
    void fitChips();

    QWidget* chipsBox_ = nullptr;
    std::vector<QLabel*> chips_;
    QLabel* more_ = nullptr;
    int hidden_ = 0; // beyond the first three
    std::vector<std::string> extensions_;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    bool selected_ = false;
    bool hovered_ = false;
    QColor accent_;
};

} // namespace Kestrand
