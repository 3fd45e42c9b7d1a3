#pragma once
// The metadata window's field list: one titled card per group holding a row
// per field the search selects, on the tool stage. Only the rows that meet the
// view are built and placed, and they are kept by field id while the file and
// its writability stay, so a keystroke (in the search or in a row) places a
// screenful of rows instead of building them all.
#include "KestCore/ToolKit/Metadata/MetadataDocument.hpp"

#include <QScrollArea>

#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace Kestrand {

class MetadataRow;
class ToolPlaceholder;
class ToolDigitsText;

class MetadataFieldList : public QScrollArea {
public:
    struct Actions {
        std::function<void(const std::string& id, const std::string& text, bool live)> set;
        std::function<void(const std::string& id)> remove;
    };
    static constexpr int spacing = 18, padding = 20, headerGap = 6, dividerInset = 12;
    static constexpr qreal radius = 10, hairline = 0.5;

    explicit MetadataFieldList(Actions actions, QWidget* parent = nullptr);
    ~MetadataFieldList() override;

    // Shows the fields of `doc` that `query` selects; rows are editable when
    // `writable` and not of the read-only group.
    void present(const KestCore::MetadataDocument& doc, const std::string& query, bool writable);

    // The group's title shown, or empty when the group shows nothing.
    QString sectionTitle(KestCore::MetadataGroup group) const;
    // The count in the group's header.
    QString sectionCount(KestCore::MetadataGroup group) const;
    // The ids the group lists, top to bottom.
    std::vector<std::string> ids(KestCore::MetadataGroup group) const;
    // The group's rows that are built and showing (those in or near the view), top to bottom.
    std::vector<MetadataRow*> rows(KestCore::MetadataGroup group) const;
    // The dividers the group's card draws (one under each row but the last).
    int dividers(KestCore::MetadataGroup group) const;
    // The placeholder's title while one shows, else empty.
    QString placeholderTitle() const;
    // Rows made since the list was built (kept ones are not counted again).
    int rowsMade() const { return made_; }
    int rowHeight() const { return rowHeight_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Card;
    struct Section {
        QWidget* header = nullptr;
        QLabel* title = nullptr;
        ToolDigitsText* count = nullptr;
        Card* card = nullptr;
        std::vector<KestCore::MetadataField> fields;
        int cardTop = 0;
    };
    void dropRows();
    // Sizes the sections and builds or moves only the rows that meet the view.
    void place();
    void placeOnce();

    Actions actions_;
    QWidget* content_ = nullptr;
    std::array<Section, 6> sections_;
    ToolPlaceholder* placeholder_ = nullptr;
    const char* placeholderKey_ = nullptr; // the text key of the placeholder shown
    std::unordered_map<std::string, MetadataRow*> kept_;
    std::vector<MetadataRow*> placed_;
    std::vector<KestCore::MetadataField> keptFor_;
    bool keptWritable_ = false;
    int made_ = 0;
    bool placing_ = false, again_ = false;
    int rowHeight_ = 0;
    int headerHeight_ = 0;
};

} // namespace Kestrand
