// Running external programs from configured command texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "packet/packet.h"
#include "platform/platform.h"
#include "tests/support/testutil.h"

using namespace qvx;

namespace {

TEST(CommandText, PrefixesSplittingAndShellFallback) {
    CommandParts p = parseCommandText("$!true -x \"two words\"", {"/a b/c.qwk"});
    EXPECT_TRUE(p.dosProgram);
    EXPECT_TRUE(p.fullScreen);
    EXPECT_FALSE(p.viaShell);
    EXPECT_EQ((std::vector<std::string>{"true", "-x", "two words", "/a b/c.qwk"}), p.argv);

    // Not an executable: the shell runs it, with every word quoted.
    p = parseCommandText("no-such-program-qvx -o", {"it's; rm -rf x"});
    EXPECT_TRUE(p.viaShell);
    ASSERT_EQ(3u, p.argv.size());
    EXPECT_EQ("/bin/sh", p.argv[0]);
    const std::string words = " 'no-such-program-qvx' '-o' 'it'\\''s; rm -rf x'";
    EXPECT_EQ(0u, p.argv[2].rfind("PATH='/", 0));
    EXPECT_EQ(words, p.argv[2].substr(p.argv[2].size() - words.size()));

    EXPECT_TRUE(parseCommandText("", {}).argv.empty());
}

TEST(RunProgram, ExitCodesAndArgumentsArriveIntact) {
    TempDir dir;
    EXPECT_EQ(0, runProgram("true", {}, nullptr));
    EXPECT_EQ(1, runProgram("false", {}, nullptr));
    EXPECT_EQ(127, runProgram("no-such-program-qvx", {}, nullptr));  // the shell's "not found"
    EXPECT_EQ(-1, runProgram("", {}, nullptr));

    // A script without its run bit runs through the shell; its arguments
    // arrive one by one, whatever they hold.
    std::string out = dir.file("args.txt");
    std::string script =
        dir.write("show.sh", "out=$1; shift; for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\nexit 3\n");
    std::string trap = "$(touch " + dir.file("x") + ")";
    EXPECT_EQ(3, runProgram(script + " " + out + " fixed", {"a b", trap, "q'uote"}, nullptr));
    EXPECT_EQ("fixed\na b\n" + trap + "\nq'uote\n", TempDir::read(out));
    EXPECT_LT(fileLength(dir.file("x").c_str()), 0);
}

// The archivers run in the work directory: a program of the packet's there,
// named like the configured archiver, is never started.
TEST(RunProgram, NeverRunsAProgramFromTheCurrentDirectory) {
    TempDir dir;
    ASSERT_TRUE(changeDirectory(dir.path()));
    std::string marker = dir.file("ran");
    for (const char* name : {"PKZip", "qvx-fake-zip"}) {
        std::string script = dir.write(name, "#!/bin/sh\ntouch " + marker + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        EXPECT_NE(0, runProgram(name, {"x.rep", "x.msg"}, nullptr)) << name;
        EXPECT_LT(fileLength(marker.c_str()), 0) << name;
    }
}

TEST(RunProgram, RealArchiverRoundTrip) {
    TempDir dir;
    std::string file = dir.write("src/MESSAGES.DAT", "hello");
    std::string zip = dir.file("my packet.qwk");
    ASSERT_EQ(0, runProgram("zip -j -q", {zip, file}, nullptr));
    ASSERT_TRUE(changeDirectory(dir.path()));
    ASSERT_TRUE(makeDirectory("out") && changeDirectory("out"));
    EXPECT_EQ(0, runProgram("unzip -o -q", {zip}, nullptr));
    EXPECT_EQ("hello", TempDir::read(dir.file("out/MESSAGES.DAT")));
    EXPECT_NE(0, runProgram("unzip -o -q", {dir.file("missing.qwk")}, nullptr));
}

TEST(EditFile, StartsExternalEditorWithoutWaiting) {
    TempDir dir;
    AppConfig config;
    config.editorMode = EDITOR_EXTERNAL;
    config.editorCommand = "touch";
    std::string target = dir.file("edited.txt");
    EXPECT_EQ(0, editFile(config, target, nullptr));
    for (int i = 0; i < 200 && fileLength(target.c_str()) < 0; ++i) runProgram("sleep 0.01", {}, nullptr);
    EXPECT_EQ(0, fileLength(target.c_str()));
    config.editorMode = EDITOR_NONE;
    EXPECT_EQ(-1, editFile(config, target, nullptr));
}

// A script in dir that stands in for a program: it writes its arguments,
// one a line, to "<name>.args" and then runs body.
std::string fakeProgram(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.write(name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                                 dir.file(name + ".args") + "\"\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

TEST(EditFile, WaitFormRunsTheEditorToItsEndWithTheFileAsOneArgument) {
    TempDir dir;
    const std::string editor = fakeProgram(dir, "ed it", "echo edited >> \"$2\"\nexit 3");
    AppConfig config;
    config.editorMode = EDITOR_EXTERNAL;
    config.editorCommand = "\"" + editor + "\" --opt %s --after";
    // A name no shell may read: it stays one argument.
    const std::string target = dir.write("a b $(touch pwned); 'q'.txt", "text\n");
    EXPECT_EQ(3, editFile(config, target, nullptr, nullptr, EditWait::Wait));
    EXPECT_EQ("text\nedited\n", TempDir::read(target));  // done when editFile returns
    EXPECT_EQ("--opt\n" + target + "\n--after\n", TempDir::read(dir.file("ed it.args")));
    EXPECT_FALSE(isRegularFile(dir.file("pwned")));

    // Without "%s" the file comes last.
    config.editorCommand = "\"" + editor + "\" -x";
    EXPECT_EQ(3, editFile(config, target, nullptr, nullptr, EditWait::Wait));
    EXPECT_EQ("-x\n" + target + "\n", TempDir::read(dir.file("ed it.args")));
}

std::vector<std::string> g_editedNames;
int fakeInternalEditor(HWND, const std::string& fileName) {
    g_editedNames.push_back(fileName);
    return 0;
}

TEST(EditFile, BuiltInEditorThroughTheHookWhenConfiguredOrNothingIsNamed) {
    AppConfig config;
    setInternalEditor(nullptr);
    config.editorCommand = "INTERNAL";
    config.editorMode = EDITOR_INTERNAL;
    EXPECT_EQ(-1, editFile(config, "f", nullptr));  // no editor handed in

    setInternalEditor(fakeInternalEditor);
    g_editedNames.clear();
    EXPECT_EQ(0, editFile(config, "one", nullptr));
    config.editorCommand = "  ";
    config.editorMode = EDITOR_EXTERNAL;
    EXPECT_EQ(0, editFile(config, "two", nullptr, nullptr, EditWait::Wait));
    config.editorCommand = "NONE";
    config.editorMode = EDITOR_NONE;
    EXPECT_EQ(-1, editFile(config, "three", nullptr));
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), g_editedNames);
    setInternalEditor(nullptr);
}

TEST(EditFile, ConsoleEditorsAreKnown) {
    struct Case {
        const char* command;
        bool console;
    } cases[] = {
        {"vi", true},        {"/usr/bin/nano -w %s", true}, {"vim.basic", true}, {"emacs -nw", true},
        {"emacs", false},    {"gedit", false},              {"!myeditor", true}, {"$!dosedit", true},
        {"kate -n", false},  {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.console, isConsoleEditor(c.command)) << c.command;
}

// Sets an environment variable for one test.
class EnvOverride {
public:
    EnvOverride(const char* name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvOverride() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(EditFile, ConsoleEditorRunsInTheTerminalAndIsWaitedFor) {
    TempDir dir;
    const std::string terminal = fakeProgram(dir, "term", "shift; \"$@\"");
    const std::string editor = fakeProgram(dir, "vi", "echo typed >> \"$1\"");
    EnvOverride term("TERMINAL", terminal);
    AppConfig config;
    config.editorMode = EDITOR_EXTERNAL;
    config.editorCommand = editor;
    const std::string target = dir.write("reply", "");
    EXPECT_EQ(0, editFile(config, target, nullptr, nullptr, EditWait::Wait));
    EXPECT_EQ("-e\n" + editor + "\n" + target + "\n", TempDir::read(dir.file("term.args")));
    EXPECT_EQ("typed\n", TempDir::read(target));

    // No terminal to be had: the built-in editor edits the file instead.
    EnvOverride noTerm("TERMINAL", "");
    EnvOverride path("PATH", dir.path());
    setInternalEditor(fakeInternalEditor);
    g_editedNames.clear();
    EXPECT_TRUE(editorCommandParts(config.editorCommand, target).argv.empty());
    EXPECT_EQ(0, editFile(config, target, nullptr, nullptr, EditWait::Wait));
    EXPECT_EQ(std::vector<std::string>{target}, g_editedNames);
    setInternalEditor(nullptr);
}

}  // namespace
