#pragma once
// One real video conversion under way in a kernel of the user's standard parts, for the tests of
// quitting while work runs; and the application's quit question while it shows.
#include "Kestrand/Kernel/AppKernel.hpp"
#include "Kestrand/Platform/QtMainQueue.hpp"

#include "KestCore/Kernel/Library/BuiltInPresets.hpp"

#include "QtSupport/EventPump.hpp"
#include "Support/TestSupport.hpp"

#include <QApplication>
#include <QMessageBox>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace KestTest {

namespace fs = std::filesystem;

// Our ffmpeg children; with `input`, only those that read it (not the engine's capability probes).
inline int ffmpegChildren(const std::string& input = {}) {
    std::string command = "pgrep -c -P " + std::to_string(::getpid());
    command += input.empty() ? " -x ffmpeg" : " -f " + KestTest::quoted("ffmpeg.*" + input);
    return std::atoi(KestTest::runShell(command).out.c_str());
}

// The quit question, not the notice that there is no tray here.
inline QMessageBox* openQuestion() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->isVisible() && box->text().startsWith(QStringLiteral("파일을 변환하고 있어요")))
            return box;
    return nullptr;
}

// A kernel of the user's standard parts with one real video conversion under
// way: a minute of generated video compressed to AV1, slow enough to quit during.
struct RunningConversion {
    fs::path input;
    QObject context;
    std::shared_ptr<Kestrand::AppKernel> kernel;

    // Fails the test (and leaves `kernel` empty) when ffmpeg never starts.
    explicit RunningConversion(const fs::path& file) : input(file) {
        const std::string make = "ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=30 -t 60 -c:v libx264 "
                                 "-preset ultrafast " +
                                 KestTest::quoted(input);
        if (KestTest::runShell(make).status != 0) {
            ADD_FAILURE() << "could not make " << input;
            return;
        }
        auto made = Kestrand::AppKernel::create(Kestrand::AppKernel::standardParts(std::make_shared<Kestrand::QtMainQueue>(&context)));
        if (!KestTest::pumpUntil([&] { return !made->snapshot().conversion.empty(); }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "no engines";
            return;
        }
        KestCore::JobRequest request;
        request.preset = *KestCore::BuiltInPresets::preset("vid-av1");
        request.files = {input};
        made->submit(request);
        if (!KestTest::pumpUntil([&] { return ffmpegChildren(input.filename().string()) > 0; }, std::chrono::seconds(60))) {
            ADD_FAILURE() << "ffmpeg never started";
            return;
        }
        kernel = std::move(made);
    }
};

} // namespace KestTest
