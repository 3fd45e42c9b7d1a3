#pragma once
// The about page: the mark, the product's title, the tagline, the running
// version, the update and licence buttons and the privacy line. No state.
#include "Kestrand/Settings/SettingsPageParts.hpp"

#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace Kestrand {

class AboutPage final : public QWidget {
public:
    explicit AboutPage(SettingsActions actions, QWidget* parent = nullptr);

    // The version text of this build ("0.1.0", "0.1.0 (212)").
    static std::string version();

    QLabel* versionLine() const { return version_; }
    // Null when the host offers no update check.
    QPushButton* updateButton() const { return update_; }
    QPushButton* licensesButton() const { return licenses_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Texts in the current language; done again on the first draw after a change.
    void retitle();

    SettingsActions actions_;
    std::string language_;
    QLabel* title_;
    QLabel* tagline_;
    QLabel* version_;
    QPushButton* update_ = nullptr;
    QPushButton* licenses_;
    QLabel* privacySymbol_;
    QLabel* privacy_;
};

} // namespace Kestrand
