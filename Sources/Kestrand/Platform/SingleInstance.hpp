#pragma once
#include "Kestrand/Start/AppRequest.hpp"

#include <QString>
#include <functional>
#include <memory>

namespace Kestrand {

// One running application per session: it owns the bus name of the app id
// and serves org.freedesktop.Application; a later start hands it its request.
class SingleInstance {
public:
    enum class Outcome {
        primary,   // the name is ours; requests arrive through the handler
        forwarded, // another instance took the request
        refused,   // another instance answered with an error
        alone,     // no session bus: run without one
    };
    using Handler = std::function<void(const AppRequest&)>;

    // `handler` runs on the main thread for each accepted request.
    explicit SingleInstance(Handler handler);
    ~SingleInstance();

    Outcome start(const AppRequest& request);
    // The error text of a refusal, or why there is no bus.
    const QString& problem() const { return problem_; }

    static QString objectPath();

private:
    class Object;
    Handler handler_;
    std::unique_ptr<Object> object_;
    QString problem_;
};

} // namespace Kestrand
