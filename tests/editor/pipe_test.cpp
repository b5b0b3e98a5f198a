// pipe_test.cpp - the pipe-driven external editor: what a listening editor
// receives through its pipe, starting it, telling it to exit, and the
// window lookup where the desktop keeps no window list.
#include "editor/editor.h"

#include "core/core.h"
#include "packet/packet.h"
#include "tests/support/fake_editor.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qvx;
using namespace qvxtest;

namespace {

std::string processIds() { return "/:" + std::to_string(::getpid()) + "," + std::to_string(::getppid()); }

}  // namespace

// What the editor receives for one hand-over of the work file: "/+", the
// process ids, then the command's words after the program.
TEST(PipeEditFile, SendsTheCommandWordsAsMessages) {
    RuntimeDir runtime;
    TempDir work;
    const std::string file = work.file("reply");
    const std::string quote = work.file("quote.txt");
    work.write("reply", "text\r\n");
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());

    struct {
        const char* command;
        bool quoteExists;
        Messages words;  // after "/+" and the ids; "@f" the file, "@q" the quote file
    } cases[] = {
        // The file in place of %s, or last.
        {"jwe %s", false, {"@f"}},
        {"jwe %S", false, {"@f"}},
        {"jwe", false, {"@f"}},
        {"jwe -r", false, {"-r", "@f"}},
        // The quote file's word, in any case, only while the file is there.
        {"jwe -r %s QUOTE.TXT", true, {"-r", "@f", "@q"}},
        {"jwe -r %s quote.txt", false, {"-r", "@f"}},
        // Runs of blanks and control characters make no empty message.
        {"jwe  -r \t  %s ", false, {"-r", "@f"}},
    };
    std::size_t seen = 0;
    for (const auto& tc : cases) {
        if (tc.quoteExists)
            work.write("quote.txt", "> quoted\r\n");
        else
            ::unlink(quote.c_str());
        EXPECT_EQ(0, pipeEditFile(file, tc.command, "quote.txt")) << tc.command;
        const std::vector<Messages> got = editor.connections(++seen);
        ASSERT_EQ(seen, got.size()) << tc.command;
        Messages expected = {"/+", processIds()};
        for (const std::string& w : tc.words) expected.push_back(w == "@f" ? file : w == "@q" ? quote : w);
        EXPECT_EQ(expected, got.back()) << tc.command;
    }
}

// Through editFile, as the reply flow calls it: the runner hands the file
// to the pipe editor, and says so when the editor is not running.
TEST(PipeEditFile, EditFileGoesThroughThePipe) {
    RuntimeDir runtime;
    TempDir work;
    const std::string file = work.write("reply", "text\r\n");
    setPipeEditor(pipeEditFile);
    AppConfig config;
    config.editorCommand = "jwe %s";
    config.editorMode = EDITOR_EXTERNAL;
    config.externalEditorIsJwe = 1;

    // Not running: nothing is there to take the file.
    EXPECT_EQ(-1, editFile(config, file, nullptr));
    {
        FakeEditor editor;
        ASSERT_TRUE(editor.listening());
        EXPECT_EQ(0, editFile(config, file, nullptr, nullptr, EditWait::Wait));
        const std::vector<Messages> got = editor.connections(1);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ((Messages{"/+", processIds(), file}), got[0]);
    }
    // An editor that went away leaves its socket file behind: still -1.
    {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, editorPipePath().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::close(fd);
    }
    EXPECT_EQ(-1, pipeEditFile(file, "jwe %s", ""));
    ::unlink(editorPipePath().c_str());
    setPipeEditor(nullptr);
}

// Start-up finds the editor running: it is left running at the end.
TEST(PipeEditorLifetime, RunningBeforeStartIsLeftRunning) {
    RuntimeDir runtime;
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");

    EXPECT_EQ(-1, startPipeEditor(program + " %s"));
    EXPECT_EQ(PIPE_EDITOR_WAS_RUNNING, pipeEditorState());
    EXPECT_EQ(0, stopPipeEditor());
    pipeEditFile(runtime.dir().file("reply"), "jwe", "");
    // The look at start-up (no message), then the hand-over: no "/X".
    const std::vector<Messages> got = editor.connections(2);
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ("/+", got[1].at(0));
    // Nothing was started.
    EXPECT_EQ(-1, fileLength(runtime.dir().file("args").c_str()));
}

// Start-up finds no editor: it starts the program alone, without a shell,
// with "/P" and "/-", and tells it to exit at the end.
TEST(PipeEditorLifetime, StartedEditorIsToldToExit) {
    RuntimeDir runtime;
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");

    EXPECT_EQ(0, startPipeEditor("  " + program + " -r %s quote.txt"));
    EXPECT_EQ(PIPE_EDITOR_STARTED, pipeEditorState());
    EXPECT_EQ("/P\n/-\n", awaitFile(runtime.dir().file("args")));

    FakeEditor editor;  // the editor is up and listening
    ASSERT_TRUE(editor.listening());
    EXPECT_EQ(0, stopPipeEditor());
    const std::vector<Messages> got = editor.connections(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ((Messages{"/X"}), got[0]);
}

// What is no program is not run, through a shell or otherwise; the end
// sends "/X" only to an editor that is there.
TEST(PipeEditorLifetime, CommandIsNoShellLine) {
    RuntimeDir runtime;
    const std::string program = writeArgumentRecorder(runtime.dir(), "jwe");
    const std::string marker = runtime.dir().file("marker");

    EXPECT_EQ(-2, startPipeEditor(program + ";touch " + marker + " %s"));
    EXPECT_EQ(-2, startPipeEditor(""));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(-1, fileLength(marker.c_str()));
    EXPECT_EQ(-1, fileLength(runtime.dir().file("args").c_str()));
    EXPECT_EQ(0, stopPipeEditor());  // no editor: nothing to tell

    // Start-up did not look, and an editor runs at the end: it is told.
    setPipeEditorState(PIPE_EDITOR_NOT_LOOKED);
    FakeEditor editor;
    ASSERT_TRUE(editor.listening());
    EXPECT_EQ(0, stopPipeEditor());
    EXPECT_EQ((Messages{"/X"}), editor.connections(1).at(0));
}

// Without a desktop window list (the offscreen platform) no window is
// found; the lines looked at go to the trace.
TEST(BringProgramToFront, NoWindowListFindsNothing) {
    if (!startWindowSystemForTests()) GTEST_SKIP() << "no window system";
    static std::string traced;
    traced.clear();
    setTraceSink([](const char* text) { traced += text; });
    EXPECT_EQ(-1, bringProgramToFront("JWE"));
    setTraceSink(nullptr);
    EXPECT_NE(std::string::npos, traced.find("\nName to match is JWE\n\n"));
    EXPECT_NE(std::string::npos, traced.find("Returning -1!  Noet found!!\n\n"));
}
