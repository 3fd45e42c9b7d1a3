// test-label: phone-window
// The connect window offscreen over the connect model and a hand-driven session: what each
// state shows, the QR code read back by zbarimg, the device symbols, the send rules, the bar.
// Pictures go to build/test-artefacts/phone-window/.
#include "Kestrand/Phone/ConnectWindowController.hpp"
#include "Kestrand/Phone/MessageBubble.hpp"
#include "Kestrand/Phone/QRCode.hpp"
#include "Kestrand/Settings/SettingsKit.hpp"

#include "KestCore/Texts/L10n.hpp"
#include "Support/InterfaceLanguage.hpp"
#include "Support/PhoneConnectBed.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QLayout>
#include <QTest>

using namespace KestTest;
using Kind = KestCore::PhoneConnectModel::Status::Kind;
using Kestrand::ConnectView;
using Kestrand::ConnectWindowController;

namespace {

// One connect window over its own bed, without a session until a test asks for one. The controller
// gets default theme settings, so the look does not vary between tests.
struct Window {
    Window() : controller(*bed.model, [] { return KestCore::ThemeSettings{}; }, {}) {}
    ConnectView& view() const { return *controller.view(); }
    // Brings the window to the running state: shown, server started, PIN answered, devices listed.
    // It may be called again on the same window to put another device list in place, as the device
    // test does; messages sent in between stay in the model.
    void run(const std::vector<std::pair<std::string, std::string>>& devices = {}) {
        controller.show(true);
        bed.emit(KestCore::PhoneEvents::Started{"192.168.1.20", 40123});
        // The third value ends up as the last part of the link in the QR code, so it decides what
        // a scan gives back.
        bed.answerPIN("123456", 97, "Zk3cN2mVb9Qx-T1ypLs8WuEo4RaHdJfG");
        std::vector<KestCore::PairedDevice> list;
        for (const auto& [name, address] : devices) {
            KestCore::PairedDevice device;
            // The id is derived from the name, "id-iPad" for "iPad", so names within one list must
            // differ for the ids to differ.
            device.id = "id-" + name;
            device.name = name;
            device.address = address;
            device.lastSeen = KestCore::PhoneTime(std::chrono::seconds(1798461000));
            list.push_back(device);
        }
        // The event carries the whole list, and it is sent for an empty one too, which stands for
        // a running server with no device.
        bed.emit(KestCore::PhoneEvents::DevicesChanged{list});
        QApplication::processEvents();
    }
    // The bed must stay declared before the controller: members are built in this order and
    // destroyed in reverse, and the controller is built on the bed's model.
    Bed bed;
    ConnectWindowController controller;
};

} // namespace

// Showing without starting still creates the window but makes no session. Asking twice to start
// must leave the count of sessions made at one and return the same window.
TEST(ConnectWindow, ShowingStartsOnlyWhenAskedAndKeepsOneWindow) {
    Window window;
    window.controller.show(false);
    EXPECT_EQ(window.bed.log->made, 0);
    QWidget* first = window.controller.window();
    ASSERT_NE(first, nullptr);
    window.controller.show(true);
    window.controller.show(true);
    EXPECT_EQ(window.bed.log->made, 1);
    EXPECT_EQ(window.controller.window(), first);
    EXPECT_EQ(first->minimumSize(), QSize(760, 540));
    EXPECT_EQ(first->size(), QSize(820, 600));
    EXPECT_EQ(first->windowTitle().toStdString(), KestCore::L10n::t("phone.title"));
    // Closing hides; the session goes on.
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_NE(window.bed.model->server(), nullptr);
}

// Walks one window through stopped, starting, running and failed. The checks use isVisibleTo,
// which asks whether a widget would show if the view did, so they do not depend on the view itself
// being on screen.
TEST(ConnectWindow, ThePairingColumnFollowsTheStatus) {
    Window window;
    window.controller.show(false);
    ConnectView& view = window.view();
    EXPECT_TRUE(view.startButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.endButton()->isVisibleTo(&view));
    window.controller.show(true);
    // The session has been asked for but has not reported Started yet, so this is the state in
    // between, with the busy sign in place of the start button.
    EXPECT_TRUE(view.busy()->isVisibleTo(&view));
    EXPECT_FALSE(view.startButton()->isVisibleTo(&view));
    window.bed.emit(KestCore::PhoneEvents::Started{"192.168.1.20", 40123});
    // Before the first report the PIN row shows the hyphens, split like a PIN.
    EXPECT_EQ(view.pin()->text(), "--- ---");
    EXPECT_TRUE(view.endButton()->isVisibleTo(&view));
    window.bed.answerPIN("123456", 97, "SECRET");
    EXPECT_EQ(view.pin()->text(), "123 456");
    EXPECT_EQ(view.address()->text(), "http://192.168.1.20:40123");
    EXPECT_TRUE(view.qrImage()->isVisibleTo(&view));
    // The image's accessible name carries the full link with its secret, while the address label
    // above stops at the port.
    EXPECT_EQ(view.qrImage()->accessibleName(), "http://192.168.1.20:40123/p/SECRET");
    // Each tick renews the PIN, not the code.
    for (int i = 0; i < 3; ++i) window.bed.model->tickPIN(), window.bed.answerPIN("123456", 96 - i, "SECRET");
    // The three ticks bring new remaining times, 96, 95 and 94, but the same secret. The link is
    // therefore unchanged, and the image built for the first answer must still be in use.
    EXPECT_EQ(view.qrBuilds(), 1);

    // The failure arrives while the server is running, so what the running state showed has to go
    // again: the code and the end button both disappear, and the start button does not come back.
    window.bed.emit(KestCore::PhoneEvents::Failed{KestCore::PhoneEvents::Failed::Why::noNetwork});
    EXPECT_TRUE(view.failedText()->isVisibleTo(&view));
    EXPECT_EQ(view.failedText()->text().toStdString(), KestCore::L10n::t("phone.noLAN"));
    EXPECT_EQ(view.failedText()->palette().color(QPalette::WindowText), QColor("#E5485F"));
    EXPECT_FALSE(view.startButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.endButton()->isVisibleTo(&view));
    EXPECT_FALSE(view.qrImage()->isVisibleTo(&view));
}

TEST(ConnectWindow, TheCodeReadsBackAsTheLink) {
    KEST_REQUIRE_PROGRAM("zbarimg");
    Window window;
    window.run();
    // The link exists because run() has started the server and answered the PIN; without that
    // there would be nothing to dereference.
    const std::string url = *window.bed.model->url();
    const fs::path picture = artefact("phone-window", "qr-box.png");
    // The box is grabbed as it is drawn, not just the image inside it, so the reader sees the code
    // with its surroundings.
    ASSERT_TRUE(window.view().qrBox()->grab().save(QString::fromStdString(picture.string())));
    const auto read = runShell("zbarimg --raw -q " + quoted(picture));
    // With --raw, zbarimg prints the bare data without the symbol type in front, and ends it with
    // a newline.
    EXPECT_EQ(read.out, url + "\n");
    // The longest link still makes a code, its modules whole pixels.
    const QImage longest = Kestrand::QRCode::image("http://255.255.255.255:65535/p/" + std::string(32, 'x'), 220);
    // The link has 63 characters, 31 up to the secret and 32 for it. The width may fall short of
    // 220 because modules are whole pixels: 41 modules across would get 5 pixels each, 205 in all,
    // as 6 would need 246.
    ASSERT_FALSE(longest.isNull());
    EXPECT_LE(longest.width(), 220);
}

TEST(ConnectWindow, DevicesGetTheirSymbolsAndSendingNeedsOne) {
    Window window;
    window.run();
    ConnectView& view = window.view();
    EXPECT_FALSE(view.sendButton()->isEnabled());
    EXPECT_FALSE(view.clipboardButton()->isEnabled());
    EXPECT_EQ(view.devicesCard()->title()->text().toStdString(), KestCore::L10n::t("phone.devices", 0));
    // Return still sends without a device.
    QTest::keyClicks(view.field(), "hello");
    // Return takes another way than the disabled button: the message reaches the model although no
    // device is listed, and the field is emptied.
    QTest::keyClick(view.field(), Qt::Key_Return);
    ASSERT_EQ(window.bed.model->messages().size(), 1u);
    EXPECT_EQ(window.bed.model->messages().back().text, "hello");
    EXPECT_EQ(view.field()->text(), "");

    window.run({{"iPad", "192.168.1.31"}, {"Windows", "192.168.1.32"}, {"Mac", "192.168.1.33"},
                {"Android", "192.168.1.34"}, {"iPhone", "192.168.1.35"}});
    // Symbols come in the order of the list. Windows and Mac share the laptop, Android and iPhone
    // share the phone, and the iPad has its own.
    EXPECT_EQ(view.deviceSymbols(),
              (std::vector<std::string>{"ipad", "laptopcomputer", "laptopcomputer", "iphone", "iphone"}));
    EXPECT_TRUE(view.sendButton()->isEnabled());
    EXPECT_TRUE(view.clipboardButton()->isEnabled());
}

// Half the bar at 1073741824 bytes puts a full bar at 2147483648. Three thousand million bytes
// would be about 1397 permille, so the last case shows that the bar stops at its end.
TEST(ConnectWindow, AFolderPastTheQuotaFillsTheBar) {
    struct Case {
        std::int64_t bytes;
        int permille;
    } cases[] = {{0, 0}, {1073741824, 500}, {3'000'000'000, 1000}};
    for (const Case& c : cases) {
        Window window;
        // The measuring function has to be replaced before refreshUsage(), and the bed runs the
        // queued job by hand, so the result is there when the bar is read.
        window.bed.setMeasure([&](const fs::path&) { return KestCore::SharedFolderPolicy::Usage{3, c.bytes}; });
        window.controller.show(false);
        window.bed.model->refreshUsage();
        window.bed.runJobs();
        const QProgressBar* bar = window.view().usageBar();
        // Scaling by the bar's own maximum keeps the check free of its units: 50 of 100 and 500 of
        // 1000 both give 500. Adding 0.5 rounds to the nearest permille.
        EXPECT_EQ(static_cast<int>(1000.0 * bar->value() / bar->maximum() + 0.5), c.permille) << c.bytes;
    }
}

// There are no expectations here; the test leaves pictures to look at. The language object is
// declared outside the inner blocks, so it outlives the windows made under it.
TEST(ConnectWindow, PicturesOfEachStateInEachLanguage) {
    for (const char* language : interfaceLanguages) {
        InterfaceLanguage use(language);
        {
            Window window;
            window.run({{"iPhone", "192.168.1.31"}, {"iPad", "192.168.1.32"}});
            window.bed.emit(KestCore::PhoneEvents::Message{"iPhone", "사진 보냈어요 — photos sent"});
            window.bed.emit(KestCore::PhoneEvents::Clipboard{"iPad", "https://example.org/trip"});
            // Sending from the model puts a message of the computer's own beside the two that came
            // from devices.
            window.bed.model->setDraft("On my way");
            window.bed.model->send();
            QApplication::processEvents();
            window.controller.window()->grab().save(
                QString::fromStdString(artefact("phone-window", std::string("running-") + language + ".png").string()));
        }
        {
            Window window;
            window.controller.show(false);
            QApplication::processEvents();
            window.controller.window()->grab().save(
                QString::fromStdString(artefact("phone-window", std::string("stopped-") + language + ".png").string()));
            // The same window goes on from stopped through starting to failed, so the picture also
            // shows whether anything of the earlier states was left behind.
            window.controller.show(true);
            window.bed.emit(KestCore::PhoneEvents::Failed{KestCore::PhoneEvents::Failed::Why::inUse});
            QApplication::processEvents();
            window.controller.window()->grab().save(
                QString::fromStdString(artefact("phone-window", std::string("failed-") + language + ".png").string()));
        }
    }
}

// Long texts in every script wrap inside their bubbles at the window's smallest and usual
// sizes: no bubble is wider than the message column or closer than 40 to the far side, none
// is cut to fewer lines than its text needs, and nothing scrolls sideways.
TEST(ConnectWindow, LongMessagesWrapInsideTheColumn) {
    // The order matters: the last entry must fit on one line, because its bubble is the measure
    // for the others. A null text stands for the unbroken one made below.
    const struct {
        bool fromPhone;
        const char* text;
    } messages[] = {
        {true, "오늘 저녁에 회의가 끝나면 바로 사진 파일들을 정리해서 공유 폴더에 올려 둘게요. 혹시 빠진 게 있으면 알려 주세요."},
        {false, "I'll upload the rest of the holiday photos to the shared folder tonight, once the meeting is over; "
                "tell me if anything is missing."},
        {true, "会議が終わったらすぐに写真のファイルを整理して共有フォルダにアップロードしておきます。足りないものがあれば教えてください。"},
        {false, "https://example.org/shared/albums/2026-12-28/holiday-photos-from-the-trip-to-the-mountains/"
                "IMG_20261228_154512_HDR_original.heic?download=1&token=Zk3cN2mVb9QxT1ypLs8WuEo4RaHdJfG"},
        {true, "👍🏽 مرحبا بالعالم\n두 번째 줄\n\n三行目: 終わり"},
        {false, nullptr}, // 3,000 characters without a break
        {true, "ok"},
    };
    const std::string unbroken(3000, 'x');
    const QSize sizes[] = {{760, 540}, {820, 600}};
    for (const char* language : interfaceLanguages) {
        InterfaceLanguage use(language);
        for (const QSize size : sizes) {
            SCOPED_TRACE(std::string(language) + " " + std::to_string(size.width()));
            Window window;
            window.run({{"iPhone", "192.168.1.31"}});
            for (const auto& message : messages) {
                const std::string text = message.text ? message.text : unbroken;
                if (message.fromPhone) {
                    window.bed.emit(KestCore::PhoneEvents::Message{"iPhone", text});
                } else {
                    // The computer's messages go through the draft, as typed ones do, while the
                    // phone's arrive as events. Both end in the same list, in the order of
                    // sending.
                    window.bed.model->setDraft(text);
                    window.bed.model->send();
                }
            }
            // Resizing comes after the messages, so at 760 the bubbles already in place have to
            // wrap anew.
            window.controller.window()->resize(size);
            // Each nested layout settles on a posted request of its own.
            for (int i = 0; i < 20; ++i) QApplication::processEvents();
            ConnectView& view = window.view();
            const QWidget* column = view.messageScroll()->viewport();
            // The list takes the room it may: all of it at the usual size.
            EXPECT_GE(view.messageScroll()->height(), 110);
            EXPECT_LE(view.messageScroll()->height(), 220);
            if (size == QSize(820, 600)) EXPECT_EQ(view.messageScroll()->height(), 220);
            // Content no wider than the viewport leaves nothing to scroll sideways.
            EXPECT_LE(view.messageScroll()->widget()->width(), column->width());
            // The computer's three messages carry the platform's own word, never "Mac".
            int computerCaptions = 0;
            // The search goes through all labels below the list's widget, at whatever depth the
            // captions are nested.
            for (const QLabel* caption : view.messageScroll()->widget()->findChildren<QLabel*>()) {
                EXPECT_NE(caption->text(), "Mac");
                computerCaptions += caption->text().toStdString() == KestCore::L10n::t("phone.web.fromMac");
            }
            // Three entries have fromPhone false: the long English sentence, the link and the
            // unbroken text.
            EXPECT_EQ(computerCaptions, 3);
            // This must stop the test on a mismatch, since the loop below uses one index for both
            // lists.
            ASSERT_EQ(view.bubbles().size(), std::size(messages));
            const int oneLine = view.bubbles().back()->height();
            for (std::size_t i = 0; i < std::size(messages); ++i) {
                const Kestrand::MessageBubble* bubble = view.bubbles()[i];
                // The position is taken relative to the viewport, so a bubble scrolled out of
                // sight may have a negative top; the checks therefore look at left and right
                // alone.
                const QRect shown(bubble->mapTo(column, QPoint()), bubble->size());
                const std::string text = messages[i].text ? messages[i].text : unbroken;
                SCOPED_TRACE(text.substr(0, 40));
                EXPECT_GE(shown.left(), 0);
                EXPECT_LE(shown.right(), column->width() - 1);
                // QRect::right() is the last column inside, left + width - 1. In a viewport 700
                // wide the last column is 699, so a phone's bubble may reach 659 at most. Phone
                // messages keep their gap on the right, the computer's on the left.
                if (messages[i].fromPhone) EXPECT_GE(column->width() - 1 - shown.right(), 40);
                else EXPECT_GE(shown.left(), 40);
                // Every line of the text has its room.
                EXPECT_GE(bubble->height(), bubble->heightForWidth(bubble->width()));
                // Everything but the yardstick itself must be taller than one line, which shows
                // that the texts really wrapped and the height check above had something to catch.
                if (i + 1 < std::size(messages)) EXPECT_GT(bubble->height(), oneLine);
                // Wrapping must not alter the text, such as by putting breaks into the unbroken
                // one.
                EXPECT_EQ(bubble->text().toStdString(), text);
            }
            window.controller.window()->grab().save(QString::fromStdString(
                artefact("phone-window", "long-" + std::string(language) + "-" + std::to_string(size.width()) + ".png")
                    .string()));
        }
    }
}

// A bubble's text is selectable: dragging picks a part from where the press was, Ctrl+A and
// Ctrl+C copy all of it, line breaks as typed.
TEST(ConnectWindow, ABubblesTextIsSelectedAndCopied) {
    Window window;
    window.run({{"iPhone", "192.168.1.31"}});
    const std::string text = "first line https://example.org/trip/IMG_0001.heic\nsecond line";
    window.bed.emit(KestCore::PhoneEvents::Message{"iPhone", text});
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    Kestrand::MessageBubble* bubble = window.view().bubbles().back();
    // The press lands at the left edge of the text, two pixels into its first line, so the
    // selection has to begin with the first character.
    const QPoint start(Kestrand::MessageBubble::paddingX, Kestrand::MessageBubble::paddingY + 2);
    const QPoint middle(bubble->width() / 2, start.y());
    QMouseEvent press(QEvent::MouseButtonPress, start, bubble->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bubble, &press);
    // During a drag, Qt reports a move with no button of its own and the held one among the
    // buttons. Sending the events straight to the bubble needs no real pointer.
    QMouseEvent drag(QEvent::MouseMove, middle, bubble->mapToGlobal(middle), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bubble, &drag);
    const std::string part = bubble->selectedText().toStdString();
    EXPECT_FALSE(part.empty());
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the part is a prefix.
    EXPECT_EQ(text.rfind(part, 0), 0u) << part;
    // The drag stopped halfway across the first line, so the second line must be missing.
    EXPECT_LT(part.size(), text.size());

    QTest::keyClick(bubble, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(bubble, Qt::Key_C, Qt::ControlModifier);
    // The partial selection is still there when Ctrl+A is pressed, so a copy equal to the whole
    // text proves it was replaced, newline included.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
}
