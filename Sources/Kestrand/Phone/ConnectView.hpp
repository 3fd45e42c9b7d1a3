#pragma once
#include "KestCore/SystemKit/Phone/PhoneConnectModel.hpp"

#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Kestrand {

class MessageBubble;
class SettingsCard;
class ToolMiddleText;

// The connect window's content: the pairing column (QR code, PIN, address,
// End Session) and the cards of devices, shared folder and messages. Shows
// the model as it is after each change; main thread only.
class ConnectView final : public QWidget {
public:
    struct Parts {
        // A folder the user picked; none when cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseFolder;
        std::function<void(const std::filesystem::path&)> reveal;
    };

    ConnectView(KestCore::PhoneConnectModel& model, Parts parts, QWidget* parent = nullptr);
    ~ConnectView() override;

    // "ipad", "laptopcomputer" or "iphone" for a device's name.
    static std::string deviceSymbol(const std::string& name);
    // Two groups of three: "123 456", "--- ---".
    static QString pinText(const std::string& pin);

    QFrame* qrBox() const { return qrBox_; }
    QLabel* qrImage() const { return qrImage_; }
    QLabel* failedText() const { return failed_; }
    QWidget* busy() const { return busy_; }
    QPushButton* startButton() const { return start_; }
    QLabel* pin() const { return pin_; }
    QLabel* pinLabel() const { return pinLabel_; }
    QWidget* pinRow() const { return pinRow_; }
    QLabel* address() const { return address_; }
    QPushButton* endButton() const { return end_; }
    QLineEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* clipboardButton() const { return clipboard_; }
    QScrollArea* messageScroll() const { return messageScroll_; }
    QProgressBar* usageBar() const { return bar_; }
    QLabel* usageText() const { return usage_; }
    SettingsCard* devicesCard() const { return devicesCard_; }
    // The symbol of each device row, in order.
    const std::vector<std::string>& deviceSymbols() const { return symbols_; }
    // The bubble of each message, oldest first.
    const std::vector<MessageBubble*>& bubbles() const { return bubbles_; }
    // The code's picture, made again only when the link changes.
    const QImage& qrPicture() const { return qrPicture_; }
    int qrBuilds() const { return qrBuilds_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshDevices();
    // `again`: every message is laid out anew, not only the new ones.
    void refreshMessages(bool again = false);
    void alignPinBaseline();
    QWidget* pairingColumn();
    QWidget* rightColumn();

    KestCore::PhoneConnectModel& model_;
    Parts parts_;
    KestCore::Observable::Token token_ = 0;

    QFrame* qrBox_ = nullptr;
    QLabel* qrImage_ = nullptr;
    QLabel* failed_ = nullptr;
    QWidget* busy_ = nullptr;
    QPushButton* start_ = nullptr;
    QWidget* pinRow_ = nullptr;
    QLabel* pinLabel_ = nullptr;
    QLabel* pin_ = nullptr;
    QLabel* expires_ = nullptr;
    QLabel* pinReplaced_ = nullptr; // a new PIN because of wrong guesses
    QWidget* addressRow_ = nullptr;
    QLabel* address_ = nullptr;
    QPushButton* end_ = nullptr;
    SettingsCard* devicesCard_ = nullptr;
    QLabel* noDevices_ = nullptr;
    QVBoxLayout* deviceRows_ = nullptr;
    ToolMiddleText* folderPath_ = nullptr;
    QLabel* usage_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QScrollArea* messageScroll_ = nullptr;
    QVBoxLayout* messageRows_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* clipboard_ = nullptr;

    std::vector<KestCore::PairedDevice> shownDevices_;
    std::vector<std::string> symbols_;
    std::vector<MessageBubble*> bubbles_;
    std::string shownFirstMessage_;
    bool followNewest_ = true;
    std::string qrText_;
    QImage qrPicture_;
    int qrBuilds_ = 0;
    // Each sets one fixed text again in the interface language.
    std::vector<std::function<void()>> words_;
};

} // namespace Kestrand
