// Holds the root's grab of Ctrl+Alt+U, as another program's hot key would, until it is
// ended. Once it holds every lock variant it makes the file named on its command line;
// it ends with 1 when the server refuses. Not installed.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const xcb_keysym_t keysym = 'u';
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    if (!codes) return 3;
    // Mod1 carries Alt and Mod2 NumLock on the virtual display's keymap.
    const std::uint16_t base = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    for (xcb_keycode_t* code = codes; *code != XCB_NO_SYMBOL; ++code)
        for (std::uint16_t lock : locks) {
            xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_grab_key_checked(connection, 0, root, base | lock, *code, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC));
            if (error) return 1;
        }
    std::free(codes);
    if (std::FILE* ready = std::fopen(argv[1], "w")) std::fclose(ready);
    // Until killed, reading what the grab brings.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) std::free(event);
    return 0;
}
