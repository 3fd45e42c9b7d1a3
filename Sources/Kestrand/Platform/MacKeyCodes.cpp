/*
 * Translates keys between macOS codes, X keysyms and Qt keys by scanning one constant table. Each
 * lookup walks the rows in order, stops at the first match and gives nothing when no row matches.
 * Row order therefore decides the answer where a value stands in several rows, as with left and
 * right modifiers. The table never changes and no other state is kept, so the lookups can run on
 * any thread and in any order.
 */
#include "Kestrand/Platform/MacKeyCodes.hpp"

#include "KestCore/Platform/Base/KeyCodes.hpp"

#include <Qt>
#include <array>

namespace Kestrand::MacKeyCodes {

namespace {

namespace KeyCode = KestCore::KeyCode;

// One key in its three forms. qtKey holds Qt::Key_unknown where the row has no Qt key of its own;
// fromQtKey and qtKey() both treat that value as no key.
struct Row {
    std::uint16_t code;
    std::uint32_t keysym; // the unshifted one; letters also match their capital
    int qtKey;
};

// In macOS code order, but for the left Command key ahead of the right one:
// the first row of a Qt key is the one it maps to.
constexpr std::array rows{
    Row{0x00, 'a', Qt::Key_A},          Row{0x01, 's', Qt::Key_S},           Row{0x02, 'd', Qt::Key_D},
    Row{0x03, 'f', Qt::Key_F},          Row{0x04, 'h', Qt::Key_H},           Row{0x05, 'g', Qt::Key_G},
    Row{0x06, 'z', Qt::Key_Z},          Row{0x07, 'x', Qt::Key_X},           Row{0x08, 'c', Qt::Key_C},
    Row{0x09, 'v', Qt::Key_V},          Row{0x0B, 'b', Qt::Key_B},           Row{0x0C, 'q', Qt::Key_Q},
    Row{0x0D, 'w', Qt::Key_W},          Row{0x0E, 'e', Qt::Key_E},           Row{0x0F, 'r', Qt::Key_R},
    Row{0x10, 'y', Qt::Key_Y},          Row{0x11, 't', Qt::Key_T},           Row{0x12, '1', Qt::Key_1},
    Row{0x13, '2', Qt::Key_2},          Row{0x14, '3', Qt::Key_3},           Row{0x15, '4', Qt::Key_4},
    Row{0x16, '6', Qt::Key_6},          Row{0x17, '5', Qt::Key_5},           Row{0x18, '=', Qt::Key_Equal},
    Row{0x19, '9', Qt::Key_9},          Row{0x1A, '7', Qt::Key_7},           Row{0x1B, '-', Qt::Key_Minus},
    Row{0x1C, '8', Qt::Key_8},          Row{0x1D, '0', Qt::Key_0},           Row{0x1E, ']', Qt::Key_BracketRight},
    Row{0x1F, 'o', Qt::Key_O},          Row{0x20, 'u', Qt::Key_U},           Row{0x21, '[', Qt::Key_BracketLeft},
    Row{0x22, 'i', Qt::Key_I},          Row{0x23, 'p', Qt::Key_P},           Row{KeyCode::returnKey, 0xff0d, Qt::Key_Return},
    Row{0x25, 'l', Qt::Key_L},          Row{0x26, 'j', Qt::Key_J},           Row{0x27, '\'', Qt::Key_Apostrophe},
    Row{0x28, 'k', Qt::Key_K},          Row{0x29, ';', Qt::Key_Semicolon},   Row{0x2A, '\\', Qt::Key_Backslash},
    Row{0x2B, ',', Qt::Key_Comma},      Row{0x2C, '/', Qt::Key_Slash},       Row{0x2D, 'n', Qt::Key_N},
    Row{0x2E, 'm', Qt::Key_M},          Row{0x2F, '.', Qt::Key_Period},      Row{KeyCode::tab, 0xff09, Qt::Key_Tab},
    Row{KeyCode::space, ' ', Qt::Key_Space},      Row{0x32, '`', Qt::Key_QuoteLeft},   Row{KeyCode::deleteBackward, 0xff08, Qt::Key_Backspace},
    Row{KeyCode::escape, 0xff1b, Qt::Key_Escape},  Row{0x37, 0xffeb, Qt::Key_Meta},     Row{0x36, 0xffec, Qt::Key_Meta},
    Row{0x38, 0xffe1, Qt::Key_Shift},   Row{0x39, 0xffe5, Qt::Key_CapsLock}, Row{0x3A, 0xffe9, Qt::Key_Alt},
    Row{0x3B, 0xffe3, Qt::Key_Control}, Row{0x3C, 0xffe2, Qt::Key_Shift},    Row{0x3D, 0xffea, Qt::Key_Alt},
    Row{0x3E, 0xffe4, Qt::Key_Control}, Row{0x40, 0xffce, Qt::Key_F17},      Row{0x41, 0xffae, Qt::Key_unknown},
    Row{0x43, 0xffaa, Qt::Key_unknown}, Row{0x45, 0xffab, Qt::Key_unknown},  Row{0x47, 0xff7f, Qt::Key_NumLock},
    Row{0x4B, 0xffaf, Qt::Key_unknown}, Row{KeyCode::enter, 0xff8d, Qt::Key_Enter},    Row{0x4E, 0xffad, Qt::Key_unknown},
    Row{0x4F, 0xffcf, Qt::Key_F18},     Row{0x50, 0xffd0, Qt::Key_F19},      Row{0x51, 0xffbd, Qt::Key_unknown},
    Row{0x52, 0xffb0, Qt::Key_unknown}, Row{0x53, 0xffb1, Qt::Key_unknown},  Row{0x54, 0xffb2, Qt::Key_unknown},
    Row{0x55, 0xffb3, Qt::Key_unknown}, Row{0x56, 0xffb4, Qt::Key_unknown},  Row{0x57, 0xffb5, Qt::Key_unknown},
    Row{0x58, 0xffb6, Qt::Key_unknown}, Row{0x59, 0xffb7, Qt::Key_unknown},  Row{0x5A, 0xffd1, Qt::Key_F20},
    Row{0x5B, 0xffb8, Qt::Key_unknown}, Row{0x5C, 0xffb9, Qt::Key_unknown},  Row{0x60, 0xffc2, Qt::Key_F5},
    Row{0x61, 0xffc3, Qt::Key_F6},      Row{0x62, 0xffc4, Qt::Key_F7},       Row{0x63, 0xffc0, Qt::Key_F3},
    Row{0x64, 0xffc5, Qt::Key_F8},      Row{0x65, 0xffc6, Qt::Key_F9},       Row{0x67, 0xffc8, Qt::Key_F11},
    Row{0x69, 0xffca, Qt::Key_F13},     Row{0x6A, 0xffcd, Qt::Key_F16},      Row{0x6B, 0xffcb, Qt::Key_F14},
    Row{0x6D, 0xffc7, Qt::Key_F10},     Row{0x6F, 0xffc9, Qt::Key_F12},      Row{0x71, 0xffcc, Qt::Key_F15},
    Row{0x72, 0xff6a, Qt::Key_Help},    Row{0x73, 0xff50, Qt::Key_Home},     Row{0x74, 0xff55, Qt::Key_PageUp},
    Row{KeyCode::deleteForward, 0xffff, Qt::Key_Delete},  Row{0x76, 0xffc1, Qt::Key_F4},       Row{0x77, 0xff57, Qt::Key_End},
    Row{0x78, 0xffbf, Qt::Key_F2},      Row{0x79, 0xff56, Qt::Key_PageDown}, Row{0x7A, 0xffbe, Qt::Key_F1},
    Row{KeyCode::left, 0xff51, Qt::Key_Left},    Row{KeyCode::right, 0xff53, Qt::Key_Right},    Row{KeyCode::down, 0xff54, Qt::Key_Down},
    Row{KeyCode::up, 0xff52, Qt::Key_Up},
};

} // namespace

// No keysym stands in two rows, so row order does not matter here. Shifted signs have no row: '1'
// gives 0x12 but '!' gives nothing, so anything but a letter has to come as its unshifted keysym.
std::optional<std::uint16_t> fromKeysym(std::uint32_t keysym) {
    // The rows list small letters, so capitals are folded first: 'A' is 0x41, adding 0x20 gives
    // 0x61, and the row of 'a' answers with code 0x00. That zero is a real key, so callers must
    // test the optional and not the number.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    for (const Row& row : rows)
        if (row.keysym == keysym) return row.code;
    return std::nullopt;
}

// Letter keys give the small letter, so 'A' taken through fromKeysym and back through here comes
// out as 'a'.
std::optional<std::uint32_t> keysym(std::uint16_t code) {
    for (const Row& row : rows)
        if (row.code == code) return row.keysym;
    return std::nullopt;
}

// The key must come without modifier bits, as the comparison is exact: Key_A combined with a shift
// bit matches no row. Key_Meta stands in two rows and gives 0x37, the first of them, never 0x36.
std::optional<std::uint16_t> fromQtKey(int key) {
    // Qt reports the keypad's keys as the main keys with a modifier bit, so
    // those rows have no key of their own and the first match is the main key.
    if (key == Qt::Key_unknown) return std::nullopt;
    // Qt gives Shift+Tab a key of its own; the stored code is Tab's, the shift a modifier.
    if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
    for (const Row& row : rows)
        if (row.qtKey == key) return row.code;
    return std::nullopt;
}

// A row without a Qt key gives the same empty result as a code that is not listed. This is no
// exact inverse of fromQtKey: 0x36 gives Key_Meta, which leads back to 0x37.
std::optional<int> qtKey(std::uint16_t code) {
    for (const Row& row : rows)
        if (row.code == code) return row.qtKey == Qt::Key_unknown ? std::nullopt : std::optional<int>(row.qtKey);
    return std::nullopt;
}

} // namespace Kestrand::MacKeyCodes
