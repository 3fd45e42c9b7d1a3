/*
 * Caps the faces given in code and passes slices and faces through the record codec, with one
 * field list per type serving both directions.
 */
#include "KestCore/MenuKit/Model/MenuSlice.hpp"

#include "KestCore/Platform/Records/RecordCodec.hpp"

namespace KestCore::MenuKit {

namespace {

std::vector<MenuSlice> cut(std::vector<MenuSlice> slices) {
    // The surplus goes from the end: of 14 slices the first 12 stay, in order.
    if (slices.size() > MenuFaces::maxSlices) slices.resize(MenuFaces::maxSlices);
    return slices;
}

} // namespace

Json MenuSlice::toJson() const { return Record::encode(*this, fields()); }

MenuSlice MenuSlice::fromJson(const Json& json, const std::string& path) {
    return Record::decode<MenuSlice>(json, path, fields());
}

// Inside the parentheses the names mean the parameters, which hide the members, so each list is
// moved through the cut.
MenuFaces::MenuFaces(std::vector<MenuSlice> front, std::vector<MenuSlice> back)
    : front(cut(std::move(front))), back(cut(std::move(back))) {}

const std::vector<MenuSlice>& MenuFaces::operator[](MenuFace face) const {
    return face == MenuFace::front ? front : back;
}

void MenuFaces::set(MenuFace face, std::vector<MenuSlice> slices) {
    (face == MenuFace::front ? front : back) = cut(std::move(slices));
}

Json MenuFaces::toJson() const { return Record::encode(*this, fields()); }

MenuFaces MenuFaces::fromJson(const Json& json, const std::string& path) {
    return Record::decode<MenuFaces>(json, path, fields());
}

} // namespace KestCore::MenuKit
