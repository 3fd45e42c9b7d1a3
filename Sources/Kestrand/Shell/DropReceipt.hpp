#pragma once
#include "KestCore/Desk/Desk.hpp"

#include <QPoint>

#include <set>
#include <string>
#include <vector>

namespace Kestrand {

// The card beside the pointer that follows the desk jobs of one drop. Today
// it only keeps which jobs it follows; the card itself comes later.
class DropReceipt {
public:
    void show(const std::vector<KestCore::Job>& jobs, const KestCore::Desk& desk, QPoint at);
    const std::set<std::string>& ids() const { return ids_; }

private:
    std::set<std::string> ids_;
};

} // namespace Kestrand
