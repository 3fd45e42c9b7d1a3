#pragma once
// A tool window without a display: closing it runs the context's close
// handling, as the real controller does.
#include "KestCore/ToolKit/Framework/ToolContext.hpp"

namespace KestTest {

class FakeToolWindow : public KestCore::ToolWindowHandle {
public:
    explicit FakeToolWindow(KestCore::ToolContext& context) : context_(context) {}
    bool exists() const override { return open; }
    void close() override {
        open = false;
        context_.closed();
    }
    bool open = true;

private:
    KestCore::ToolContext& context_;
};

} // namespace KestTest
