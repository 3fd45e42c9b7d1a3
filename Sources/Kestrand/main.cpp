#include "Kestrand/KestrandApplication.hpp"

int main(int argc, char** argv) {
    Kestrand::KestrandApplication::main(argc, argv);
    return 0;
}
