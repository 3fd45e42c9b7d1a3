// test-label: one-look
// Wrapped labels break between words in all three languages: Qt alone breaks between any two
// kanji, kana or Hangul syllables, so "矢印" could be cut in two.
#include "Kestrand/ViewKit/WholeWords.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <set>

using namespace Kestrand;

namespace {

// The lines of `text` laid out `width` wide, without the joiners.
QStringList lines(const QString& text, int width) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).trimmed();
    }
    layout.endLayout();
    return out;
}

} // namespace

TEST(WholeWords, WrappedLabelsBreakOnlyBetweenWords) {
    struct Case {
        const char* text;
        std::vector<const char*> words; // each must stay on one line
    };
    const Case cases[] = {
        {"選択・ペン・矢印・枠", {"選択", "ペン", "矢印"}},
        {"蛍光ペン・文字・番号", {"蛍光", "文字", "番号"}},
        {"写真やイラストをくっきり拡大", {"写真", "イラスト", "拡大"}},
        {"models フォルダと一緒に %@ フォルダに入れてください。", {"フォルダに", "入れてください"}},
        {"사진·그림을 선명하게 확대", {"사진", "그림을", "선명하게"}},
        {"AI upscale (Real-ESRGAN)", {"upscale", "Real-ESRGAN"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString joined = wholeWords(text);
        EXPECT_EQ(QString(joined).remove(QChar(0x2060)), text) << "only joiners are added";
        // From narrow to wide: at no width does a word end one line and start the next.
        for (int width = 20; width <= 200; width += 2) {
            const QStringList broken = lines(joined, width);
            for (const char* word : c.words) {
                const QString whole = QString::fromUtf8(word);
                if (lines(whole, width).size() > 1) continue; // a word wider than the line
                bool kept = false;
                for (const QString& line : broken) kept = kept || line.contains(whole);
                EXPECT_TRUE(kept) << c.text << " at " << width << ": " << broken.join(" | ").toStdString();
            }
        }
    }
    EXPECT_EQ(wholeWords(QStringLiteral("Clear all")), QStringLiteral("Clear all"));
}
