#pragma once
#include "Kestrand/Start/AppRequest.hpp"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Kestrand {

class BusConnection;

// One running application per session: it owns the bus name of the app id
// and serves org.freedesktop.Application; a later start hands it its request.
// The name is served on a connection of our own, which measures a request
// before reading it; hand-overs go out on Qt's.
class SingleInstance {
public:
    enum class Outcome {
        primary,   // the name is ours; requests arrive through the handler
        forwarded, // another instance took the request
        refused,   // another instance answered with an error
        declined,  // another instance took the request and declined it; problem() is the user's text
        alone,     // no session bus: run without one
    };
    // The text to give the sender when the request is declined; nothing when it is taken.
    using Handler = std::function<std::optional<std::string>(const AppRequest&)>;
    // Files one request may carry; a larger request is refused whole.
    static constexpr qsizetype maxFiles = 10000;

    // `handler` runs on the main thread for each accepted request.
    explicit SingleInstance(Handler handler);
    ~SingleInstance();

    // Before anything else of the start: hands the request to a running
    // owner (forwarded or refused); nothing when there is none to hand it to.
    std::optional<Outcome> handOver(const AppRequest& request);
    // Takes the name, or hands the request to whoever holds it.
    Outcome start(const AppRequest& request);
    // Once the application object exists (a thread's event loop needs it): requests are read and
    // answered from here on, on a thread of their own, so a start hands over while our display does
    // not answer. Those that came before wait on the connection until then.
    void answerOnOwnThread();
    // The bus's own words on a refusal, or on why there is no bus: for standard error, not for the user's
    // text; on a decline, the running instance's text for the user.
    const QString& problem() const { return problem_; }

    static QString objectPath();

private:
    class Requests;
    // Nothing when the owner is gone (and `last` is false): the name may be free now.
    std::optional<Outcome> forward(const AppRequest& request, bool last);
    Handler handler_;
    // Made on the main thread: the handler runs in its event loop.
    std::unique_ptr<QObject> mainThread_;
    // Where bus requests are read and answered; ended before the connection goes.
    std::unique_ptr<QThread> busThread_;
    std::unique_ptr<Requests> requests_;
    std::unique_ptr<BusConnection> link_;
    QString problem_;
};

} // namespace Kestrand
