#pragma once
#include "Kestrand/ViewKit/Shelf.hpp"

#include "KestCore/Desk/Desk.hpp"
#include "KestCore/Desk/DropReceiptModel.hpp"

#include <QPoint>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Kestrand {

// The card beside the pointer that follows the desk jobs of one drop, and
// closes itself a while after the last of them has finished.
class DropReceipt {
public:
    explicit DropReceipt(std::shared_ptr<KestCore::Clock> clock);
    ~DropReceipt();
    DropReceipt(const DropReceipt&) = delete;
    DropReceipt& operator=(const DropReceipt&) = delete;

    // Follows these jobs from now on, in a card at the pointer; without jobs
    // nothing changes.
    void show(const std::vector<KestCore::Job>& jobs, KestCore::Desk& desk, QPoint at);
    // One tick of the shell's drag timer.
    void update(const KestCore::Desk& desk);

    const std::set<std::string>& ids() const { return follow_.ids(); }
    Shelf* panel() const { return panel_.get(); }

private:
    KestCore::ReceiptFollow follow_;
    std::unique_ptr<Shelf> panel_;
};

} // namespace Kestrand
