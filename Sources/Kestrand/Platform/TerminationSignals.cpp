/*
 * Turns termination signals into an ordinary function call: the first signal writes a byte to a
 * pipe, and the event loop wakes a notifier on the other end, which runs the handler outside
 * signal context.
 */
#include "Kestrand/Platform/TerminationSignals.hpp"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Kestrand::TerminationSignals {

namespace {

int writeEnd = -1;
volatile std::sig_atomic_t received = 0;

void onSignal(int number) {
    // The signal is blocked while its own handler runs, so the raised one ends the process once
    // this returns.
    if (received) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    received = number;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
}

} // namespace

void install(std::function<void()> handler) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    writeEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, handler = std::move(handler)] {
        char byte;
        while (::read(notifier->socket(), &byte, 1) > 0) {}
        notifier->setEnabled(false);
        handler();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

} // namespace Kestrand::TerminationSignals
