#pragma once
// The studio's recent results: one card per result of the desk's runs, newest
// first, with buttons that open it and show it in the file manager. Whether a
// result still exists is read when its card is built and holds until the next
// build; a missing one is dimmed and its buttons do nothing.
#include <QScrollArea>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QAbstractButton;
class QVBoxLayout;

namespace Kestrand {

class Studio;
class StudioEmptyState;

class RecentResults final : public QScrollArea {
public:
    explicit RecentResults(Studio& studio, QWidget* parent = nullptr);
    ~RecentResults() override;

    // Builds the cards again from the desk's history.
    void rebuild();

    class Card;
    const std::vector<Card*>& cards() const { return cards_; }
    StudioEmptyState* emptyState() const { return empty_; }
    // Open with the default application and show in the file manager; off the UI thread by default.
    std::function<void(const std::filesystem::path&)> open;
    std::function<void(const std::filesystem::path&)> reveal;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Studio& studio_;
    std::uint64_t deskToken_ = 0;
    QVBoxLayout* list_ = nullptr;
    StudioEmptyState* empty_ = nullptr;
    std::vector<Card*> cards_;
    std::vector<std::filesystem::path> shown_;
    bool built_ = false;
};

class RecentResults::Card final : public QWidget {
public:
    Card(RecentResults& owner, const std::filesystem::path& output, QWidget* parent);
    const std::filesystem::path& output() const { return output_; }
    bool exists() const { return exists_; }
    // Asks the file system again; the look follows the answer.
    void check();
    QAbstractButton* openButton() const { return open_; }
    QAbstractButton* revealButton() const { return reveal_; }

private:
    std::filesystem::path output_;
    bool exists_ = true;
    QWidget* content_;
    QAbstractButton* open_;
    QAbstractButton* reveal_;
};

} // namespace Kestrand
