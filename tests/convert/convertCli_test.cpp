// velmora-cli convert, run as a separate process the way a shell runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/convert/fixtures.h"

extern char** environ;

namespace velmora {
namespace {

using testing::readBytes;
using testing::ScratchDir;
using testing::writeWav;
namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    std::string out, err;  // files holding its stdout and stderr

    int wait() {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string stdoutText() const { return readBytes(out); }
    std::string stderrText() const { return readBytes(err); }
};

// `errTerminal`: the path of a terminal to use as stderr instead of a file.
Child start(const ScratchDir& dir, std::vector<std::string> args, const std::string& errTerminal = {}) {
    static int runs = 0;
    Child c;
    c.out = dir / ("stdout" + std::to_string(runs));
    c.err = dir / ("stderr" + std::to_string(runs++));
    args.insert(args.begin(), {std::string(VELMORA_BIN_DIR) + "/velmora-cli", "convert"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errTerminal.empty())
        posix_spawn_file_actions_addopen(&actions, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errTerminal.c_str(), O_RDWR | O_NOCTTY, 0);
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

int run(const ScratchDir& dir, std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    Child c = start(dir, std::move(args));
    const int rc = c.wait();
    if (out) *out = c.stdoutText();
    if (err) *err = c.stderrText();
    return rc;
}

// The printed log without time stamps.
std::vector<std::string> logLines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (line.size() > 14 && line.compare(11, 3, " : ") == 0) line = line.substr(14);
        lines.push_back(line);
    }
    return lines;
}

// A long WAV made cheaply: a few seconds of real samples repeated.
void writeLongWav(const fs::path& p, int seconds) {
    const std::string piece = testing::makeSamples(2, 16, 44100, 11);
    std::string samples;
    samples.reserve(piece.size() * seconds);
    for (int i = 0; i < seconds; ++i) samples += piece;
    testing::writeBytes(p, testing::makeWav(2, 16, 44100, samples));
}

// Waits until `path` exists with at least `bytes`, or the child ended; true when seen.
bool waitForGrowth(const Child& c, const fs::path& path, std::uintmax_t bytes) {
    for (int i = 0; i < 200000; ++i) {
        std::error_code ec;
        if (fs::file_size(path, ec) >= bytes && !ec) return true;
        int status = 0;
        if (waitpid(c.pid, &status, WNOHANG) == c.pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return false;
}

TEST(ConvertCommand, FolderTreeWithOutputFolderAndSavedSettings) {
    ScratchDir dir;
    const std::string in = dir / "in", out = dir / "out", ini = dir / "Velmora.ini";
    writeWav(in + "/A/01.wav", 12000, 1);
    writeWav(in + "/A/sub/02.wav", 3000, 2, 1, 8, 22050);
    writeWav(in + "/B/03.wav", 1, 3);
    testing::writeBytes(in + "/B/cover.jpg", "not audio");

    std::string stdoutText, stderrText;
    ASSERT_EQ(run(dir, {"--to", "wav", "--out", out, "--settings", ini, in}, &stdoutText, &stderrText), 0)
        << stderrText;
    EXPECT_EQ(stderrText, "");  // no progress line when stderr is not a terminal
    for (const char* name : {"A/01.wav", "A/sub/02.wav", "B/03.wav"})
        EXPECT_EQ(readBytes(out + "/" + name), readBytes(in + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(out + "/B/cover.jpg"));
    const std::vector<std::string> lines = logLines(stdoutText);
    ASSERT_EQ(lines.size(), 1u + 3 * 4 + 1) << stdoutText;
    EXPECT_EQ(lines.front(), "Conversion started.");
    EXPECT_EQ(lines[1], "Create : " + out + "/A/ : OK.");
    EXPECT_EQ(lines[2], in + "/A/01.wav");
    EXPECT_EQ(lines[3], "       --> " + out + "/A/01.wav");
    EXPECT_EQ(lines[4], "Success!");
    EXPECT_EQ(lines.back(), "Conversion closed.");

    // The next run without options takes the saved format and output folder.
    const std::string saved = readBytes(ini);
    EXPECT_NE(saved.find("Codec=3"), std::string::npos) << saved;
    EXPECT_NE(saved.find("OutDir=" + out + "/"), std::string::npos) << saved;
    EXPECT_NE(saved.find("UseOutDir=1"), std::string::npos) << saved;
    writeWav(in + "/C/04.wav", 500, 4);
    ASSERT_EQ(run(dir, {"--settings", ini, in + "/C/04.wav"}, &stdoutText), 0);
    EXPECT_EQ(readBytes(out + "/04.wav"), readBytes(in + "/C/04.wav"));
    EXPECT_EQ(readBytes(ini), saved);

    // --same-folder overrides the saved output folder for this run and is saved in turn.
    ASSERT_EQ(run(dir, {"--settings", ini, "--same-folder", "--to", "flac", in + "/C/04.wav"}, &stdoutText), 0);
    EXPECT_TRUE(fs::exists(in + "/C/04.flac"));
    EXPECT_NE(readBytes(ini).find("UseOutDir=0"), std::string::npos);
    // The same format in the same folder would be the source itself: refused, the source kept.
    const std::string source = readBytes(in + "/C/04.wav");
    EXPECT_EQ(run(dir, {"--settings", ini, "--to", "wav", in + "/C/04.wav"}, &stdoutText), 1);
    EXPECT_NE(stdoutText.find(" : same file as the source!"), std::string::npos) << stdoutText;
    EXPECT_EQ(readBytes(in + "/C/04.wav"), source);
    EXPECT_FALSE(fs::exists(in + "/C/04.tmp"));
}

// Format and level given once are what the next runs use, and give the same file.
TEST(ConvertCommand, SavedFlacLevelIsUsedByTheNextRun) {
    ScratchDir dir;
    const std::string ini = dir / "Velmora.ini";
    writeWav(dir / "in/a.wav", 44100, 3);
    ASSERT_EQ(run(dir, {"--to", "flac", "--level", "3", "--out", dir / "first", "--settings", ini, dir / "in"}), 0);
    const std::string saved = readBytes(ini);
    EXPECT_NE(saved.find("[flac]\nLevel=3\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Codec=1\n"), std::string::npos) << saved;
    ASSERT_EQ(run(dir, {"--out", dir / "second", "--settings", ini, dir / "in"}), 0);
    ASSERT_EQ(run(dir, {"--level", "8", "--out", dir / "best", "--settings", ini, dir / "in"}), 0);
    EXPECT_EQ(readBytes(dir / "second/a.flac"), readBytes(dir / "first/a.flac"));
    EXPECT_NE(readBytes(dir / "best/a.flac"), readBytes(dir / "first/a.flac"));
    EXPECT_NE(readBytes(ini).find("[flac]\nLevel=8\n"), std::string::npos);
}

// Without settings the target is Monkey's Audio at its default level, and the file holds the
// source's samples.
TEST(ConvertCommand, DefaultSettingsWriteMonkeysAudio) {
    ScratchDir dir;
    const std::string samples = writeWav(dir / "in/a.wav", 100000, 9);
    std::string out, err;
    ASSERT_EQ(run(dir, {"--settings", dir / "none.ini", "--same-folder", dir / "in/a.wav"}, &out, &err), 0)
        << out << err;
    const std::string ape = readBytes(dir / "in/a.ape");
    ASSERT_GE(ape.size(), 54u);
    EXPECT_EQ(ape.substr(0, 4), "MAC ");
    EXPECT_EQ(static_cast<unsigned char>(ape[52]) | (static_cast<unsigned char>(ape[53]) << 8), 5000);  // Insane
    const testing::Decoded d = testing::decode(dir / "in/a.ape", AudioFormat::Ape);
    ASSERT_EQ(d.result, AudioResult::Ok);
    EXPECT_EQ(d.samples, samples);
}

TEST(ConvertCommand, ExitStatusAndUsageErrors) {
    ScratchDir dir;
    const std::string ini = dir / "v.ini";
    writeWav(dir / "a.wav", 1000);
    testing::writeBytes(dir / "notes.txt", "text");
    std::string out, err;
    // A PATH that holds nothing to convert makes the run fail, the others are still converted.
    EXPECT_EQ(
        run(dir, {"--to", "wav", "--settings", ini, "--out", dir / "o", dir / "a.wav", dir / "notes.txt"}, &out, &err),
        1);
    EXPECT_TRUE(fs::exists(dir / "o/a.wav"));
    EXPECT_NE(err.find("notes.txt"), std::string::npos) << err;
    EXPECT_EQ(run(dir, {"--settings", ini, dir / "notes.txt"}, &out, &err), 1);
    EXPECT_NE(err.find("nothing to convert"), std::string::npos) << err;

    struct Row {
        std::vector<std::string> args;
    } usage[] = {
        {{"--to", "ogg", dir / "a.wav"}},
        {{"--to", "flac", "--level", "9", dir / "a.wav"}},
        {{"--to", "ape", "--level", "5", dir / "a.wav"}},
        {{"--to", "wav", "--level", "1", dir / "a.wav"}},
        {{"--to", "wav", "--level", "-1", dir / "a.wav"}},
        {{"--to", "wav", "--out", "/" + std::string(300, 'x'), dir / "a.wav"}},
        {{"--to", "wav", "--out", dir / "o", "--same-folder", dir / "a.wav"}},
        {{"--to", "wav"}},
    };
    const std::string before = readBytes(ini);
    for (Row& r : usage) {
        r.args.insert(r.args.end(), {"--settings", ini});
        EXPECT_EQ(run(dir, r.args, &out, &err), 64) << r.args[1];
    }
    EXPECT_EQ(readBytes(ini), before);  // a refused command saves nothing
}

TEST(ConvertCommand, ProgressLineOnATerminal) {
    ScratchDir dir;
    writeWav(dir / "in/a.wav", 44100 * 5, 1);
    writeWav(dir / "in/b.wav", 44100, 2);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    Child c =
        start(dir, {"--to", "wav", "--out", dir / "out", "--settings", dir / "v.ini", dir / "in"}, ptsname(master));
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);  // EIO once the child closed its side
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(c.wait(), 0);
    close(master);
    EXPECT_NE(seen.find("1 / 2  file"), std::string::npos) << seen;
    EXPECT_NE(seen.find("2 / 2  file"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with("\r\033[K")) << seen;  // wiped before the end
    // The log itself went to stdout only.
    EXPECT_EQ(seen.find("Conversion"), std::string::npos);
    EXPECT_NE(c.stdoutText().find("Conversion closed."), std::string::npos);
}

// The process dies while it writes the new file: an old destination must be intact, a new one
// must not exist half-written; the next run clears the left-over temporary file.
TEST(ConvertCommand, KilledMidwayLeavesNoPartialDestination) {
    for (const bool destinationExists : {true, false}) {
        SCOPED_TRACE(destinationExists ? "old destination" : "new destination");
        ScratchDir dir;
        writeLongWav(dir / "a.wav", 600);
        // FLAC: encoding takes long enough to be caught midway even on a busy machine.
        const std::string destination = dir / "out/a.flac";
        fs::create_directories(dir / "out");
        if (destinationExists) writeWav(destination, 4410, 5);  // any old file will do: only its bytes matter
        const std::string old = destinationExists ? readBytes(destination) : std::string();
        Child c = start(dir, {"--to", "flac", "--out", dir / "out", "--settings", dir / "v.ini", dir / "a.wav"});
        const bool caught = waitForGrowth(c, dir / "out/a.tmp", 1 << 20);
        ::kill(c.pid, SIGKILL);
        c.wait();
        ASSERT_TRUE(caught) << "the conversion ended before it could be interrupted";
        if (destinationExists) {
            EXPECT_EQ(readBytes(destination), old);
        } else {
            EXPECT_FALSE(fs::exists(destination));
        }
        EXPECT_TRUE(fs::exists(dir / "out/a.tmp"));  // the partial new file, under its temporary name
        // The next run removes it and writes the whole file.
        std::string out;
        ASSERT_EQ(run(dir, {"--to", "flac", "--out", dir / "out", "--settings", dir / "v.ini", dir / "a.wav"}, &out), 0)
            << out;
        EXPECT_FALSE(fs::exists(dir / "out/a.tmp"));
        const std::string cli = "'" + std::string(VELMORA_BIN_DIR) + "/velmora-cli' crc --wave ";
        const auto waveCrc = [&cli](const std::string& path) {
            std::string text;
            if (std::FILE* p = ::popen((cli + "'" + path + "'").c_str(), "r")) {
                char buffer[256];
                while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
                ::pclose(p);
            }
            return text.substr(0, text.find("  "));
        };
        EXPECT_EQ(waveCrc(destination), waveCrc(dir / "a.wav"));
    }
}

// A file size limit makes the write fail like a full disk: the file fails, the process lives.
TEST(ConvertCommand, FileSizeLimitIsAWriteFailure) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 44100 * 4, 1);  // about 700 KB, over the 100 KB limit below
    const std::string cmd = "ulimit -f 200; exec '" + std::string(VELMORA_BIN_DIR) +
                            "/velmora-cli' convert --to wav --out '" + (dir / "out") + "' --settings '" +
                            (dir / "v.ini") + "' '" + (dir / "a.wav") + "' >'" + (dir / "log.txt") + "' 2>&1";
    const int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(readBytes(dir / "log.txt").find("Audio result : I/O error"), std::string::npos)
        << readBytes(dir / "log.txt");
    EXPECT_FALSE(fs::exists(dir / "out/a.wav"));
    EXPECT_FALSE(fs::exists(dir / "out/a.tmp"));
}

// A run whose settings cannot be saved still converts, but does not report success.
TEST(ConvertCommand, UnsavedSettingsFailTheCommand) {
    ScratchDir dir;
    writeWav(dir / "a.wav", 1000, 1);
    std::string out, err;
    EXPECT_EQ(run(dir, {"--to", "wav", "--out", dir / "out", "--settings", dir / "no/such/dir/v.ini", dir / "a.wav"},
                  &out, &err),
              1);
    EXPECT_NE(err.find("cannot save the settings"), std::string::npos) << err;
    EXPECT_EQ(readBytes(dir / "out/a.wav"), readBytes(dir / "a.wav"));
}

// Ctrl+C (or SIGTERM, SIGHUP) ends the current file as cancelled, removes its output and starts
// no other file; an old destination stays as it was.
TEST(ConvertCommand, StopSignalsCancelCleanly) {
    ScratchDir dir;
    writeLongWav(dir / "in/1.wav", 600);
    writeWav(dir / "in/2.wav", 1000);
    struct Row {
        int signal;
        bool destinationExists;
    } rows[] = {{SIGINT, true}, {SIGTERM, false}, {SIGHUP, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.signal);
        fs::remove_all(dir / "out");
        if (r.destinationExists) writeWav(dir / "out/1.flac", 4410, 5);  // only its bytes matter
        const std::string old = r.destinationExists ? readBytes(dir / "out/1.flac") : std::string();
        Child c = start(dir, {"--to", "flac", "--out", dir / "out", "--settings", dir / "v.ini", dir / "in"});
        const bool caught = waitForGrowth(c, dir / "out/1.tmp", 1 << 20);
        ::kill(c.pid, r.signal);
        const int rc = c.wait();
        ASSERT_TRUE(caught) << "the conversion ended before it could be interrupted";
        EXPECT_EQ(rc, 128 + r.signal);
        const std::vector<std::string> lines = logLines(c.stdoutText());
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 2], "Audio result : cancelled operation.");
        EXPECT_EQ(lines.back(), "Conversion closed.");
        if (r.destinationExists) {
            EXPECT_EQ(readBytes(dir / "out/1.flac"), old);
        } else {
            EXPECT_FALSE(fs::exists(dir / "out/1.flac"));
        }
        EXPECT_FALSE(fs::exists(dir / "out/1.tmp"));
        EXPECT_FALSE(fs::exists(dir / "out/2.flac"));
    }
}

// A reader of the log that goes away early does not stop the conversion.
TEST(ConvertCommand, ClosedStdoutDoesNotStopTheRun) {
    ScratchDir dir;
    writeWav(dir / "in/1.wav", 1000, 1);
    writeWav(dir / "in/2.wav", 1000, 2);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // nobody will ever read
    std::vector<std::string> args = {std::string(VELMORA_BIN_DIR) + "/velmora-cli",
                                     "convert",
                                     "--to",
                                     "wav",
                                     "--out",
                                     dir / "out",
                                     "--settings",
                                     dir / "v.ini",
                                     dir / "in"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(readBytes(dir / "out/2.wav"), readBytes(dir / "in/2.wav"));
}

}  // namespace
}  // namespace velmora
