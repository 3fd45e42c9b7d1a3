#include <cstdio>

// Encodes one image to WebP: kestrand-webp <input> <output> <quality>.
int main(int argc, char**) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrand-webp <input> <output> <quality>\n");
        return 2;
    }
    std::fprintf(stderr, "kestrand-webp: encoder not built yet\n");
    return 1;
}
