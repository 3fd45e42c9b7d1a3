/*
 * Builds a message box around a hidden-text field, runs it modally and returns what was typed. The
 * call blocks in a nested event loop until the box is closed. Cancelling and leaving the field
 * empty give the same result, nothing.
 */
#include "Kestrand/Shell/RetryPassword.hpp"

#include "Kestrand/Shell/ShellActions.hpp"

#include "KestCore/Texts/L10n.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Kestrand {

namespace {
QString text(const char* key) { return QString::fromStdString(KestCore::L10n::t(key)); }
} // namespace

std::optional<std::string> askRetryPassword(const std::string& what, QWidget* parent) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(QStringLiteral("Kestrand"));
    // Any value other than pdfPassword gets the archive wording.
    box.setText(text(what == ShellActions::pdfPassword ? "shell.retry.pdfPassword" : "shell.retry.archivePassword"));
    auto* field = new QLineEdit(&box);
    field->setObjectName(QStringLiteral("retryPassword"));
    field->setEchoMode(QLineEdit::Password);
    field->setFixedSize(250, 24);
    QPushButton* run = box.addButton(text("shell.retry.run"), QMessageBox::AcceptRole);
    box.addButton(text("common.cancel"), QMessageBox::RejectRole);
    // A message box has no accessory slot: the field goes under its text, the buttons move below it.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        auto* buttons = box.findChild<QDialogButtonBox*>();
        const int at = buttons ? grid->indexOf(buttons) : -1;
        // Without a button box in the grid, the field simply goes into a new row after the last.
        int row = grid->rowCount(), column = 0, rows = 1, columns = grid->columnCount();
        if (at >= 0) {
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            // With the buttons in row 2, the field takes row 2 and the buttons return in row 3
            // with their old column and spans.
            grid->removeWidget(buttons);
        }
        grid->addWidget(field, row, 1, 1, grid->columnCount() - 1);
        if (at >= 0) grid->addWidget(buttons, row + 1, column, rows, columns);
    }
    box.setDefaultButton(run);
    field->setFocus();
    box.exec();
    // Copied out before the field is cleared, as the result is built from this copy.
    const std::string typed = field->text().toStdString();
    field->clear();
    if (box.clickedButton() != run || typed.empty()) return std::nullopt;
    return typed;
}

} // namespace Kestrand
