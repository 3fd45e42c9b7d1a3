#include "Kestrand/Kernel/KernelCLIBackend.hpp"
#include "Kestrand/Start/KestrandApplication.hpp"

#include <dlfcn.h>
#include <malloc.h>

// The GIF quantiser starts an OpenMP team of one thread per processor from
// every vips thread that calls it, and a batch of GIFs then ran into the
// per-user thread limit. The runtime takes its thread count only from the
// environment, read when it is loaded, before main; so every parallel region
// of the process is started here with one thread instead. Files already run
// side by side.
extern "C" void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags) {
    using Start = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const Start start = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "GOMP_parallel"));
    (void)threads;
    if (start) start(body, data, 1, flags);
    else body(data);
}

int main(int argc, char** argv) {
    // Pictures of many megabytes are decoded and freed one after another on
    // several threads. glibc raises its mapping threshold after each such
    // free, so the next ones land in the threads' heaps and stay there: a
    // batch of 40 scans grew to three times what a fixed threshold needs.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // With the threshold fixed the trim limit stays at 128 KiB, and blocks
    // under the threshold freed at the heap's top went back to the kernel
    // and were faulted in again at once: packing a ZIP gave up and regrew
    // each entry's compressor state, three heap calls a file. glibc's own
    // rule keeps twice the threshold.
    mallopt(M_TRIM_THRESHOLD, 2 << 20);
    // The standard engines and the user's library.
    Kestrand::KestrandApplication::main(argc, argv, [] {
        return std::shared_ptr<const KestCore::CLIBackend>(Kestrand::KernelCLIBackend::standard());
    });
    return 0;
}
