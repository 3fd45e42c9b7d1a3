#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QMimeData;

namespace Kestrand {

// A drop target that is also a big button: a symbol, a semibold title and a
// one-line hint inside a rounded, dashed border, with an idle, a hovered and a
// drag-inside look. What a drop turns into files is the application's intake.
class DropView : public QWidget {
public:
    using Files = std::vector<std::filesystem::path>;
    using Submit = std::function<void(Files)>;

    // How drops become files, for every drop view of the process.
    struct Intake {
        // The drop types accepted; a drag carrying none of them is refused.
        QStringList types;
        // True when the drop was taken; `submit` may run then or later. Throws
        // UserError, whose text is shown in `alert` and the drop refused.
        std::function<bool(const QMimeData&, const Submit&)> receive;
        std::function<void(const QString& text)> alert;
    };
    // The application binds its browser-drop intake here at start. Until then
    // local file URLs are taken as they are.
    static void setIntake(Intake intake);
    static const Intake& intake();

    enum class Look { idle, hovered, dragInside };

    DropView(Submit submit, const QString& title, const QString& hint, const QColor& accent,
             std::function<void()> onClick, QWidget* parent = nullptr);

    // The owner's updates; each redraws, none rebuilds the view.
    void setSubmit(Submit submit) { submit_ = std::move(submit); }
    void setOnClick(std::function<void()> onClick);
    void setTitle(const QString& title);
    void setHint(const QString& hint);
    void setAccent(const QColor& accent);

    Look look() const;
    QString title() const { return title_; }
    // The second line as it shows now: the hint, or the drag text while a drag is inside.
    QString detailText() const;
    QSize sizeHint() const override;

    // The drag text and the border's geometry.
    static QString dragText();
    static constexpr double cornerRadius = 12, borderInset = 0.75, borderRadius = 11.5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHovering(bool hovering);
    void setInside(bool inside);

    Submit submit_;
    std::function<void()> onClick_;
    QString title_;
    QString hint_;
    QColor accent_;
    bool hovering_ = false;
    bool inside_ = false;
};

// The drop view's owner for a host that rebuilds its values: applying new
// values updates the one view in place.
class DropArea : public QWidget {
public:
    struct Values {
        DropView::Submit submit;
        QString title;
        QString hint;
        QColor accent;
        std::function<void()> onClick;
    };
    explicit DropArea(Values values, QWidget* parent = nullptr);
    void apply(Values values);
    DropView& view() { return *view_; }

private:
    DropView* view_;
};

} // namespace Kestrand
