/*
 * Starts the built program for tests in two ways. startProgram returns at once with a pid and pipe
 * ends, which the caller drains with readAll and then reaps with waitFor; waiting first can hang
 * if the child fills a pipe. runProgram instead goes through the core process runner and returns
 * the exit status and both outputs together.
 */
#include "Support/ProgramRun.hpp"

#include "KestCore/Platform/Processes/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KestTest {

Child startProgram(const std::vector<std::string>& arguments, bool closedOut) {
    int outPipe[2], errPipe[2];
    // The pipes close on exec, so the child keeps only the copies made by dup2 as its outputs 1
    // and 2.
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    if (closedOut) {
        // With the only read end closed before the start, even the child's first write to standard
        // output finds no reader.
        close(outPipe[0]);
        outPipe[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string item = *e;
        if (item.rfind("DISPLAY=", 0) != 0 && item.rfind("WAYLAND_DISPLAY=", 0) != 0 && item.rfind("LANGUAGE=", 0) != 0)
            env.push_back(item);
    }
    env.push_back("LANGUAGE=en");
    std::vector<char*> envp, argv{const_cast<char*>(KEST_PROGRAM)};
    // Pointers are taken only once env is complete, since a growing vector may move its strings
    // and leave them dangling.
    for (auto& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, KEST_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or readAll would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

std::string readAll(int fd) {
    std::string text;
    // Covers the -1 that closedOut leaves in child.out.
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

int waitFor(const Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    // Decode it with WIFEXITED and WEXITSTATUS: on Linux an exit code of 1 arrives here as 256.
    return status;
}

ProgramResult runProgram(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                         std::vector<std::pair<std::string, std::string>> environment,
                         const std::vector<std::string>& before) {
    KestCore::ProcessRequest request;
    // With a wrapper, its first word becomes the program and ours moves into the arguments:
    // {"setpriv", "--x"} runs setpriv --x, then our program, then its own arguments.
    request.program = before.empty() ? std::filesystem::path(KEST_PROGRAM) : std::filesystem::path(before.front());
    if (!before.empty()) {
        request.arguments.assign(before.begin() + 1, before.end());
        request.arguments.push_back(KEST_PROGRAM);
    }
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    if (!folder.empty()) request.workingFolder = folder;
    // The defaults go in front, so the caller's entries come after them. The display variables are
    // set to empty here, not removed as in startProgram.
    environment.insert(environment.begin(), {{"LANGUAGE", "en"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    request.environment = std::move(environment);
    request.standardOutput = KestCore::ProcessStream::captured();
    request.standardError = KestCore::ProcessStream::captured();
    request.timeout = KestCore::Milliseconds(120'000);
    const KestCore::ProcessResult result = KestCore::runProcess(request);
    return {result.signaled ? -1 : result.status, result.standardOutput, result.standardError};
}

} // namespace KestTest
