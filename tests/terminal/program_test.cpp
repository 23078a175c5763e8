// The whole program on terminals: a pseudo-terminal's byte stream, no
// terminal at all, tmux panes (a colour terminal, one without colour, a
// SIGTERM and a stop in mid-run), and xterm under Xvfb showing the sixel
// picture, compared pixel by pixel with the snapshot of the buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "terminal/picture_layout.h"
#include "terminal/terminal_picture.h"
#include "tests/support/process.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"
#include "tests/support/tmux_shell.h"
#include "tests/terminal/terminal_decoders.h"

namespace mirquand {
namespace {

using test::CountOf;
using test::DecodedImage;
using test::ReadPngImage;
using test::Rgb;

const std::string kProgram = MIRQUAND_PROGRAM;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// How long a wait for something that must happen may last before the test
// calls it a hang: long enough for a loaded two-core machine and a
// sanitizer build, never a measure of speed.
constexpr double kPatience = 120;
constexpr int kPatienceMs = test::kPatienceMilliseconds;

// A folder of the test's own, removed with what it holds at the end.
using Folder = test::TempFolder;
constexpr const char* kFolder = "terminal";

bool Have(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// What a shell command prints.
std::string Output(const std::string& command) { return test::RunCommand(command).output; }

// Where the picture lies in a decoded image.
struct Placement {
  int x, y, width, height;
};

// Pixels of the image that differ from the snapshot scaled by nearest
// neighbour to the picture at its place, with black around it (percent:
// sixel colours).
int Differences(const DecodedImage& image, const DecodedImage& snapshot, bool percent, const Placement& at,
                int* lit = nullptr) {
  int wrong = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      int px = x - at.x, py = y - at.y;
      bool inside = px >= 0 && px < at.width && py >= 0 && py < at.height;
      Rgb want =
          inside ? snapshot.at(test::SampledColumn(px, at.width), test::SampledRow(py, at.height)) : Rgb{0, 0, 0};
      if (percent) want = test::Percent(want);
      if (image.at(x, y) != want) ++wrong;
      if (lit != nullptr && want != Rgb{0, 0, 0}) ++*lit;
    }
  }
  return wrong;
}

std::vector<std::string> Environment(std::vector<std::string> settings) {
  settings.push_back("PATH=/usr/bin:/bin");
  return settings;
}

// The program on a pseudo-terminal of its own of the size given, in the
// kernel's modes, standard error on it too, answering the start-up's
// queries as an xterm does.
test::TerminalOutcome RunOnXterm(std::vector<std::string> env, int columns, int rows, int pixelWidth, int pixelHeight) {
  test::TerminalOptions options = test::SizedTerminal(columns, rows, pixelWidth, pixelHeight);
  options.answers = test::XtermAnswers();
  return test::RunOnTerminal(options, test::LaunchOf({kProgram}, std::move(env)), kPatienceMs);
}

TEST(ProgramOnPtyTest, SixelRunEntersAndLeavesAndEndsOnTheFinishedPicture) {
  Folder folder(kFolder);
  const std::string& dir = folder.Path();
  std::string snapshot = dir + "/picture.png";
  double start = Seconds();
  test::TerminalOutcome run =
      RunOnXterm(Environment({"TERM=xterm-256color", "MIRQUAND_DISPLAY=sixel", "MIRQUAND_SNAPSHOT=" + snapshot}), 80,
                 30, 480, 390);
  double elapsed = Seconds() - start;
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string& out = run.output;
  EXPECT_EQ(CountOf(out, kEnterAlternate), 1u);
  EXPECT_EQ(CountOf(out, kLeaveAlternate), 1u);
  size_t enter = out.find(kEnterAlternate), leave = out.find(kLeaveAlternate);
  ASSERT_LT(enter, leave);
  size_t hide = out.find(kHideCursor, enter);
  EXPECT_LT(hide, leave) << "cursor hidden on the picture";
  EXPECT_NE(out.find(kShowCursor, leave), std::string::npos) << "and shown again";
  // The text screen comes back blank, the cursor at the top left (and put
  // there once more as the text cursor).
  std::string erased = test::RowsErased(30) + "\x1b[H";
  size_t clear = out.find(erased, out.find(kShowCursor, leave));
  ASSERT_NE(clear, std::string::npos);
  std::string after = out.substr(clear + erased.size());
  EXPECT_TRUE(after == "" || after == "\x1b[1;1H") << after;
  EXPECT_EQ(CountOf(out.substr(leave), "\x1b[2J"), 0u) << "no whole-screen erase on the text screen";

  // A bounded number of frames (30 a second at most, and the last), all on
  // the alternate screen.
  size_t frames = CountOf(out, "\x1bP");
  EXPECT_GE(frames, 1u);
  EXPECT_LE(frames, static_cast<size_t>(elapsed * 30) + 2) << "in " << elapsed << " s";
  EXPECT_GT(out.find("\x1bP"), enter);
  size_t last = out.rfind("\x1bP");
  EXPECT_LT(last, leave);

  // The last one is the finished picture, exactly.
  DecodedImage picture = test::DecodeSixel(out, last);
  DecodedImage buffer = ReadPngImage(snapshot);
  ASSERT_TRUE(picture.valid);
  ASSERT_TRUE(buffer.valid) << snapshot;
  // 80 x 30 cells of 6 x 13, worked out in the fit test: a 468 x 348
  // picture 8 px down in an image of 468 x 360.
  EXPECT_EQ(picture.width, 468);
  EXPECT_EQ(picture.height, 360);
  int lit = 0;
  EXPECT_EQ(Differences(picture, buffer, true, Placement{0, 8, 468, 348}, &lit), 0);
  EXPECT_GT(lit, 10000);
  std::printf("sixel run: %zu bytes, %zu frames, %.3f s\n", out.size(), frames, elapsed);
  RecordProperty("sixel_bytes", std::to_string(out.size()));
}

TEST(ProgramOnPtyTest, TheEarlierLinesGoToTheScrollbackAndNoBlankPageFollows) {
  // On a terminal of the VTE kind: what the person had on the screen ends
  // in the scrollback, in order and once; nothing else goes there, and the
  // screen is blank at the end.
  const struct {
    const char* what;
    std::string before;  // written before the program starts
    std::vector<std::string> scrollback;
  } cases[] = {
      {"a few lines", "$ ls\r\nsine.png\r\n$ mirquand\r\n", {"$ ls", "sine.png", "$ mirquand"}},
      {"a blank screen", "", {}},
      {"a line without its end", "one\r\ntwo", {"one", "two"}},
      {"a full screen, the cursor on the last row", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScrollbackTerminal terminal(80, 25);
    std::vector<std::string> expected = c.scrollback;
    std::string before = c.before;
    if (expected.empty() && std::string(c.what).find("full") != std::string::npos) {
      for (int k = 1; k <= 30; ++k) before += "line " + std::to_string(k) + "\r\n";
      // 30 lines and the cursor's own on a 25-row screen: 6 scrolled off
      // already, 24 on the screen above the cursor.
      for (int k = 1; k <= 30; ++k) expected.push_back("line " + std::to_string(k));
    }
    terminal.Feed(before);
    test::TerminalOptions options = test::SizedTerminal(terminal.Columns(), terminal.Rows());
    options.emulator = [&terminal](std::string_view piece) { return terminal.Feed(piece); };
    test::TerminalOutcome run = test::RunOnTerminal(
        options, test::LaunchOf({kProgram}, Environment({"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols"})),
        kPatienceMs);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_FALSE(terminal.AlternateShown());
    EXPECT_EQ(terminal.Scrollback(), expected);
    EXPECT_EQ(terminal.NormalScreen(), std::vector<std::string>(25, "")) << "the screen blank at the end";
  }
}

TEST(ProgramOnPtyTest, KittyRunDeletesItsImagesAndShowsTheFinishedPicture) {
  Folder folder(kFolder);
  const std::string& dir = folder.Path();
  std::string snapshot = dir + "/picture.png";
  test::TerminalOutcome run = RunOnXterm(
      Environment({"TERM=xterm-kitty", "COLORTERM=truecolor", "MIRQUAND_SNAPSHOT=" + snapshot}), 100, 40, 800, 640);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string& out = run.output;
  size_t images = CountOf(out, "\x1b_Ga=T");
  ASSERT_GE(images, 1u);
  EXPECT_GE(CountOf(out, "\x1b_Ga=d,d=A"), images + 1) << "one delete per image and one at the end";
  // No terminfo entry for kitty here: the sequences all such terminals know.
  ASSERT_EQ(CountOf(out, kEnterAlternate), 1u);
  size_t leave = out.find(kLeaveAlternate);
  ASSERT_NE(leave, std::string::npos);
  size_t last = out.rfind("\x1b_Ga=T");
  EXPECT_LT(last, leave);
  EXPECT_GT(out.rfind("\x1b_Ga=d,d=A", leave), last);
  DecodedImage picture = test::DecodeKitty(out, last);
  DecodedImage buffer = ReadPngImage(snapshot);
  ASSERT_TRUE(picture.valid);
  ASSERT_TRUE(buffer.valid);
  // 100 x 40 cells of 8 x 16: 37 rows (592 px) by 99 columns (792 px),
  // centred on the 800 x 640 window at (4, 24): in an image of 100 x 38
  // cells from cell (2, 1), at (4, 8).
  EXPECT_EQ(picture.width, 800);
  EXPECT_EQ(picture.height, 608);
  EXPECT_NE(out.find("\x1b[2;1H\x1b_Ga=T"), std::string::npos);
  EXPECT_EQ(Differences(picture, buffer, false, Placement{4, 8, 792, 592}), 0);
  std::printf("kitty run: %zu bytes, %zu images\n", out.size(), images);
}

TEST(ProgramOnPtyTest, SymbolsWhereTheTerminalGivesNoPixelSize) {
  test::TerminalOutcome run = RunOnXterm(Environment({"TERM=xterm-256color"}), 80, 25, 0, 0);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  const std::string& out = run.output;
  EXPECT_EQ(CountOf(out, "\x1bP"), 0u);
  EXPECT_EQ(CountOf(out, "\x1b_G"), 0u);
  size_t enter = out.find(kEnterAlternate), leave = out.find(kLeaveAlternate);
  ASSERT_LT(enter, leave);
  // Block symbols on the alternate screen; on the last row only the
  // picture's black border, and nothing in its last cell, which could scroll.
  std::string picture = out.substr(enter, leave - enter);
  EXPECT_NE(picture.find("\xe2\x96"), std::string::npos);
  test::CellScreen screen = test::DecodeCells(picture, 80, 25);
  for (int column = 1; column <= 80; ++column) {
    const test::Cell& cell = screen.at(column, 25);
    if (cell.code == 0) continue;
    EXPECT_EQ(cell.code, 0x20u) << column;
    EXPECT_EQ(cell.bg, (Rgb{0, 0, 0})) << column;
  }
  EXPECT_EQ(screen.at(80, 25).code, 0u);
  std::printf("symbols run: %zu bytes\n", out.size());
}

TEST(ProgramOnPtyTest, NoneWritesNothingToTheTerminal) {
  test::TerminalOutcome run =
      RunOnXterm(Environment({"TERM=xterm-256color", "MIRQUAND_DISPLAY=none"}), 80, 25, 640, 400);
  ASSERT_FALSE(run.timedOut);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0);
  EXPECT_EQ(run.output, "");
}

TEST(ProgramOnPtyTest, MalformedHoldIsNamedOnceAndTreatedAsZero) {
  for (const char* hold : {"-1", "soon", "2,5"}) {
    test::TerminalOutcome run =
        RunOnXterm(Environment({"TERM=xterm-256color", std::string("MIRQUAND_HOLD=") + hold}), 80, 25, 0, 0);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    std::string line = std::string("mirquand: MIRQUAND_HOLD=") + hold + " is not a number of seconds (0 is used)\r\n";
    EXPECT_EQ(CountOf(run.output, line), 1u) << hold;
    EXPECT_EQ(CountOf(run.output, "MIRQUAND_HOLD"), 1u);
  }
}

TEST(ProgramOnPtyTest, CellShapeShapesTheSymbolsAndARefusedOneIsNamedOnce) {
  // 80 x 25 cells, no pixels told. Of shape 2.4: 80 across allow 60 / 2.4
  // = 25 rows, more than the 24 above the last; 4:3 of 24 rows is 76.8
  // cells, 77, placed from column 2 (row 1, 8 x 8 chafa pixels a cell).
  // Refused or unset, 1 x 2: 24 rows, 64 cells, from column 9.
  const struct {
    const char* value;
    const char* line;  // the refusal; nullptr: none
    const char* firstRow;
  } cases[] = {
      {"2.4", nullptr, "\x1b[1;2H"},
      {"5", "mirquand: MIRQUAND_CELL_SHAPE=5 is not from 1 to 4 (it is not used)\r\n", "\x1b[1;9H"},
      {"tall", "mirquand: MIRQUAND_CELL_SHAPE=tall is not a number (it is not used)\r\n", "\x1b[1;9H"},
  };
  for (const auto& c : cases) {
    test::TerminalOutcome run = RunOnXterm(
        Environment({"TERM=xterm-256color", "MIRQUAND_DISPLAY=symbols", std::string("MIRQUAND_CELL_SHAPE=") + c.value}),
        80, 25, 0, 0);
    ASSERT_FALSE(run.timedOut);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(CountOf(run.output, "MIRQUAND_CELL_SHAPE"), c.line != nullptr ? 1u : 0u) << c.value;
    if (c.line != nullptr) {
      EXPECT_EQ(CountOf(run.output, c.line), 1u) << c.value;
    }
    size_t enter = run.output.find(kEnterAlternate);
    ASSERT_NE(enter, std::string::npos);
    EXPECT_NE(run.output.find(c.firstRow, enter), std::string::npos) << c.value;
    const char* other = std::strcmp(c.firstRow, "\x1b[1;2H") == 0 ? "\x1b[1;9H" : "\x1b[1;2H";
    EXPECT_EQ(run.output.find(other, enter), std::string::npos) << c.value;
  }
}

TEST(ProgramOnPtyTest, RefusedPaceIsNamedOnceAndTheRunIsNotPaced) {
  // Refused, each is no pace: a run paced by any of them would outlast the
  // test's patience.
  for (const char* pace : {"soon", "-1", "nan", "1e9", "3600.5"}) {
    test::TerminalOutcome run =
        RunOnXterm(Environment({"TERM=xterm-256color", std::string("MIRQUAND_PACE=") + pace}), 80, 25, 0, 0);
    ASSERT_FALSE(run.timedOut) << pace;
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    bool number = std::strcmp(pace, "3600.5") == 0;
    std::string line =
        std::string("mirquand: MIRQUAND_PACE=") + pace +
        (number ? " is more than 3600 seconds (0 is used)\r\n" : " is not a number of seconds (0 is used)\r\n");
    EXPECT_EQ(CountOf(run.output, line), 1u) << pace << ": " << run.output.substr(0, 200);
    EXPECT_EQ(CountOf(run.output, "MIRQUAND_PACE"), 1u) << pace;
  }
}

// The program without a controlling terminal (a session of its own), its
// standard output and error in files.
struct DetachedRun {
  int status = -1;
  std::string out, err;
};
DetachedRun RunDetached(const std::vector<std::string>& settings) {
  test::Launch launch;
  launch.argv = {kProgram};
  launch.env = Environment(settings);
  launch.session = test::Session::Own;
  test::Outcome outcome = test::Run(launch);
  return DetachedRun{outcome.status, outcome.out, outcome.err};
}

TEST(NoTerminalTest, AutoIsQuietAndATerminalFormSaysThereIsNone) {
  DetachedRun automatic = RunDetached({"TERM=xterm-256color"});
  ASSERT_TRUE(WIFEXITED(automatic.status));
  EXPECT_EQ(WEXITSTATUS(automatic.status), 0);
  EXPECT_EQ(automatic.err, "");
  EXPECT_EQ(automatic.out, "Mirquand Vel\r\n");
  for (const char* setting : {"terminal", "kitty", "iterm2", "sixel", "symbols"}) {
    DetachedRun run = RunDetached({"TERM=xterm-256color", std::string("MIRQUAND_DISPLAY=") + setting});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << setting;
    EXPECT_EQ(run.out, "Mirquand Vel\r\n") << "the run goes on";
    EXPECT_NE(run.err.find(setting), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no terminal"), std::string::npos) << run.err;
    EXPECT_EQ(CountOf(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
  }
}

// Nothing shows the walk: a pace is said to be ignored, in one line, and the
// run is not paced (a paced run would last an hour); a refused value is
// the one line instead, and 0 needs no word.
TEST(NoTerminalTest, APaceWithNothingToShowItIsIgnoredInOneLine) {
  const struct {
    std::vector<std::string> settings;
    const char* line;  // on standard error; nullptr: nothing
  } cases[] = {
      {{"MIRQUAND_PACE=3600"},
       "mirquand: MIRQUAND_PACE=3600: nothing shows the picture as it grows (the pace is ignored)\n"},
      {{"MIRQUAND_DISPLAY=none", "MIRQUAND_PACE=0.5"},
       "mirquand: MIRQUAND_PACE=0.5: nothing shows the picture as it grows (the pace is ignored)\n"},
      {{"MIRQUAND_PACE=-2"}, "mirquand: MIRQUAND_PACE=-2 is not a number of seconds (0 is used)\n"},
      {{"MIRQUAND_PACE=7200"}, "mirquand: MIRQUAND_PACE=7200 is more than 3600 seconds (0 is used)\n"},
      {{"MIRQUAND_PACE=0"}, nullptr},
      {{"MIRQUAND_PACE="}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> settings = c.settings;
    settings.push_back("TERM=xterm-256color");
    DetachedRun run = RunDetached(settings);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.settings.back();
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << c.settings.back();
    EXPECT_EQ(run.out, "Mirquand Vel\r\n") << c.settings.back();
    EXPECT_EQ(run.err, c.line ? c.line : "") << c.settings.back();
  }
}

// A tmux server of its own, with an 80 x 25 pane that runs the program and
// then stays, silent, so that the terminal can be read as the program left
// it (a pane that has died is no longer drawn by the program's bytes alone).
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TmuxShell::Available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = folder_.Path();
  }
  // Runs the program with the given settings in the pane, on a tmux server
  // of its own: one that was told to end may still take a connection on its
  // socket while it ends, and a session made there dies with it ("server
  // exited unexpectedly").
  void Start(const std::string& settings, int columns = 80, int rows = 25) {
    pane_.reset();
    std::ofstream script(dir_ + "/run.sh");
    // Waited for in the background, so that the shell reports nothing (such
    // as "Terminated") on the pane; the program keeps the pane as its
    // standard input, output and error.
    script << "exec 3<&0\nenv " << settings << " " << kProgram << " <&3 &\nwait $!\necho $? > " << dir_
           << "/status\nexec sleep 600\n";
    script.close();
    pane_.emplace(columns, rows, "tmux-256color", "bash " + dir_ + "/run.sh");
  }
  std::string Format(const std::string& format) { return pane_->Format(format); }
  void Keys(const std::string& keys) { pane_->Keys(keys); }
  bool WaitFor(const std::string& format, const std::string& value) {
    return pane_->AwaitFormat(format, value, kPatienceMs);
  }
  // Whether the pane shows the picture: block symbols somewhere on it.
  bool WaitForPicture() {
    return test::AwaitCondition(
        [&] {
          for (const std::string& row : Rows())
            if (row.find("\xe2\x96") != std::string::npos) return true;
          return false;
        },
        kPatienceMs);
  }
  // Whether the program has turned the pane's line editing off to read a
  // single key: a key sent from then on is the one it reads.
  bool WaitForKeyRead() {
    std::string tty = Format("#{pane_tty}");
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool reading = false;
    test::AwaitCondition(
        [&] {
          termios settings{};
          reading = tcgetattr(fd, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
          return reading || Status(0) != -1;
        },
        kPatienceMs);
    close(fd);
    return reading;
  }
  // The program's exit status once it has ended, -1 before.
  int Status(double seconds) {
    for (double end = Seconds() + seconds;; Sleep(0.05)) {
      std::ifstream file(dir_ + "/status");
      int code = -1;
      if (file >> code) return code;
      if (Seconds() >= end) return -1;
    }
  }
  // The program itself: the pane's shell's child.
  pid_t ProgramPid() { return pane_->Child(); }
  std::vector<std::string> Rows() { return pane_->Rows(); }
  std::string ColouredRows() { return pane_->ColouredRows(); }
  // The snapshot, written as the end begins: the finished picture is then
  // drawn and held.
  DecodedImage AwaitSnapshot(const std::string& snapshot) {
    struct stat info;
    test::AwaitCondition([&] { return stat(snapshot.c_str(), &info) == 0; }, kPatienceMs);
    return ReadPngImage(snapshot);
  }
  // The share of the pane's picture cells that is drawn, read until it is
  // the finished picture's (pictureShare) or the patience runs out.
  double AwaitFinishedShare(double pictureShare, int* unknown);
  Folder folder_{kFolder};
  std::string dir_;
  std::optional<test::TmuxShell> pane_;
};

bool Blank(const std::string& row) { return row.find_first_not_of(' ') == std::string::npos; }

TEST_F(TmuxTest, ColourTerminalEndsBlankWithTheCursorAtTheTopLeft) {
  // The picture is held until Enter is typed, once the pane has been read.
  Start("TERM=tmux-256color MIRQUAND_HOLD=600");
  // While the picture is held: the alternate screen, the cursor hidden.
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  EXPECT_EQ(Format("#{cursor_flag}"), "0");
  Keys("Enter");
  EXPECT_EQ(Status(kPatience), 0);
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
  EXPECT_EQ(Format("#{cursor_x},#{cursor_y}"), "0,0");
  for (const std::string& row : Rows()) EXPECT_TRUE(Blank(row)) << row;
}

TEST_F(TmuxTest, TerminalWithoutColourReportsWaitsForAKeyAndLeavesTheReport) {
  Start("TERM=dumb");
  ASSERT_TRUE(WaitFor("#{cursor_y},#{cursor_x}", "3,31")) << "after the prompt";
  ASSERT_TRUE(WaitForKeyRead()) << "it waits for a key";
  std::vector<std::string> rows = Rows();
  EXPECT_TRUE(Blank(rows[0])) << rows[0];
  EXPECT_EQ(rows[1].rfind("Illegal function call in module MIRQUAND at address ", 0), 0u) << rows[1];
  EXPECT_TRUE(Blank(rows[2])) << rows[2];
  EXPECT_EQ(rows[3], "Hit any key to return to system");
  // A wait that ends by itself would end now.
  EXPECT_EQ(Status(1.0), -1) << "it waits for a key";
  Keys("x");
  EXPECT_EQ(Status(kPatience), 0);
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
  EXPECT_EQ(Format("#{cursor_x},#{cursor_y}"), "0,4") << "row 5, column 1";
  rows = Rows();
  EXPECT_EQ(rows[1].rfind("Illegal function call in module MIRQUAND at address ", 0), 0u) << rows[1];
  EXPECT_EQ(rows[3], "Hit any key to return to system");
  for (int row : {0, 2}) EXPECT_TRUE(Blank(rows[row])) << rows[row];
  for (int row = 4; row < 25; ++row) EXPECT_TRUE(Blank(rows[row])) << "row " << row + 1 << ": " << rows[row];
}

TEST_F(TmuxTest, SigtermInMidRunLeavesTheNormalScreenWithTheCursorShown) {
  Start("TERM=tmux-256color MIRQUAND_HOLD=600");
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  EXPECT_EQ(Format("#{cursor_flag}"), "0");
  ASSERT_TRUE(WaitForPicture());
  pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(Status(kPatience), 128 + SIGTERM) << "ended by the signal";
  EXPECT_EQ(Format("#{alternate_on}"), "0");
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
  // The normal screen as the program's first clear left it: no picture.
  for (const std::string& row : Rows()) EXPECT_TRUE(Blank(row)) << row;
}

TEST_F(TmuxTest, StopPutsTheTerminalBackAndContinueRedraws) {
#ifdef MIRQUAND_EMULATED
  GTEST_SKIP() << "under the emulator a stopped program was seen to be gone before the continue, now and then";
#endif
  Start("TERM=tmux-256color MIRQUAND_HOLD=600");
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  ASSERT_TRUE(WaitForPicture());
  pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  EXPECT_TRUE(WaitFor("#{alternate_on}", "0"));
  EXPECT_EQ(Format("#{cursor_flag}"), "1");
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(WaitFor("#{alternate_on}", "1"));
  EXPECT_EQ(Format("#{cursor_flag}"), "0");
  // The picture is drawn again: block symbols on the screen.
  EXPECT_TRUE(WaitForPicture());
  kill(pid, SIGTERM);
  EXPECT_EQ(Status(kPatience), 128 + SIGTERM);
  EXPECT_EQ(Format("#{alternate_on}"), "0");
}

// Brightness on a scale of 0 to 1 (Rec. 601 luma).
double Brightness(const Rgb& c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255; }

// The picture's brightness as a share of the pane's cells that show it (a
// capture with colours, -e -N); unknown counts the cells that cannot be read.
// The cells of a pane's capture (capture-pane -e), each line placed at its
// row as the terminal shows it.
test::CellScreen PaneCells(const std::string& capture, int columns, int rows) {
  std::string bytes;
  std::istringstream lines(capture);
  int row = 0;
  for (std::string line; std::getline(lines, line);) bytes += "\x1b[" + std::to_string(++row) + ";1H" + line;
  return test::DecodeCells(bytes, columns, rows);
}

double DrawnShare(const std::string& capture, int columns, int rows, int top, int left, int cellsWide, int cellsHigh,
                  int* unknown) {
  test::CellScreen screen = PaneCells(capture, columns, rows);
  double drawn = 0;
  *unknown = 0;
  for (int r = top; r < top + cellsHigh; ++r) {
    for (int c = left; c < left + cellsWide; ++c) {
      const test::Cell& cell = screen.at(c, r);
      std::optional<double> coverage = test::SymbolCoverage(cell.code);
      if (!coverage || (*coverage > 0 && cell.fg.r < 0) || (*coverage < 1 && cell.bg.r < 0)) {
        ++*unknown;
        continue;
      }
      drawn += (*coverage > 0 ? *coverage * Brightness(cell.fg) : 0) +
               (*coverage < 1 ? (1 - *coverage) * Brightness(cell.bg) : 0);
    }
  }
  return drawn / (cellsWide * cellsHigh);
}

// The brightness of a snapshot as a share of its pixels.
double LitShare(const DecodedImage& picture) {
  double lit = 0;
  for (const Rgb& pixel : picture.pixels) lit += Brightness(pixel);
  return lit / picture.pixels.size();
}

// 100 x 35 cells taken as 1 x 2: 34 rows above the last; 4:3 gives
// 34 * 2 * 4 / 3 = 90.7 -> 91 cells, from column 5.
constexpr int kPaneColumns = 100, kPaneRows = 35, kPictureTop = 1, kPictureLeft = 5, kCellsWide = 91, kCellsHigh = 34;

double TmuxTest::AwaitFinishedShare(double pictureShare, int* unknown) {
  double share = 0;
  for (double end = Seconds() + kPatience; Seconds() < end; Sleep(0.1)) {
    share =
        DrawnShare(ColouredRows(), kPaneColumns, kPaneRows, kPictureTop, kPictureLeft, kCellsWide, kCellsHigh, unknown);
    if (*unknown == 0 && std::fabs(share - pictureShare) <= 0.03) break;
  }
  return share;
}

TEST_F(TmuxTest, SymbolsShowThePicturesDensity) {
  std::string snapshot = dir_ + "/picture.png";
  Start("TERM=tmux-256color COLORTERM=truecolor MIRQUAND_HOLD=600 MIRQUAND_SNAPSHOT=" + snapshot, kPaneColumns,
        kPaneRows);
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  DecodedImage buffer = AwaitSnapshot(snapshot);
  ASSERT_TRUE(buffer.valid);
  double pictureShare = LitShare(buffer);
  int unknown = 0;
  double cellShare = AwaitFinishedShare(pictureShare, &unknown);
  Keys("Enter");
  EXPECT_EQ(Status(kPatience), 0);
  EXPECT_EQ(unknown, 0);
  std::printf("lit: %.3f of the picture, %.3f of the cells\n", pictureShare, cellShare);
  EXPECT_GT(pictureShare, 0.3);
  EXPECT_NEAR(cellShare, pictureShare, 0.03);
}

// A walk paced to two seconds draws most pictures over the one before, only
// the cells that changed: the pane ends on the finished picture as a whole
// picture of the snapshot shows it, cell for cell, in both colour forms.
// The forms, COLORTERM=truecolor (direct colours) and unset (the 256
// indexed ones), are a case a test each, so that the two runs go on side by
// side.
class TmuxColoursTest : public TmuxTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TmuxColoursTest, APacedRunEndsOnTheWholePictureCellForCell) {
  const char* colourterm = GetParam();
  std::string snapshot = dir_ + "/picture.png";
  unlink(snapshot.c_str());
  unlink((dir_ + "/status").c_str());
  Start(std::string("TERM=tmux-256color COLORTERM=") + colourterm +
            " MIRQUAND_PACE=2 MIRQUAND_HOLD=600 MIRQUAND_SNAPSHOT=" + snapshot,
        kPaneColumns, kPaneRows);
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  DecodedImage buffer = AwaitSnapshot(snapshot);
  ASSERT_TRUE(buffer.valid);
  int unknown = 0;
  AwaitFinishedShare(LitShare(buffer), &unknown);
  // Held: the pane shows all that the program sent once two captures agree.
  std::string shown = ColouredRows(), again;
  for (double end = Seconds() + kPatience; Seconds() < end; Sleep(0.1), shown = again)
    if ((again = ColouredRows()) == shown) break;
  Keys("Enter");
  EXPECT_EQ(Status(kPatience), 0);

  // The whole picture of the snapshot, from an encoder of its own.
  test::TestPicture picture;
  ASSERT_EQ(buffer.width, kPixelColumns);
  ASSERT_EQ(buffer.height, kPixelRows);
  for (int y = 0; y < kPixelRows; ++y)
    for (int x = 0; x < kPixelColumns; ++x)
      for (uint8_t a = 0; a < 4; ++a)
        if (buffer.at(x, y) == Rgb{picture.colours[a][0], picture.colours[a][1], picture.colours[a][2]})
          picture.at(x, y) = a;
  PictureLayout layout = FitPicture(PictureForm::Symbols, TerminalGeometry{kPaneColumns, kPaneRows, 0, 0});
  ASSERT_EQ(layout.left, kPictureLeft);
  ASSERT_EQ(layout.cellsWide, kCellsWide);
  PictureEncoder encoder(PictureForm::Symbols, *colourterm ? SymbolColours::Direct : SymbolColours::Indexed256, layout);
  test::CellScreen wanted = test::DecodeCells(encoder.Encode(PixelPicture{picture.attributes.data(), picture.colours}),
                                              kPaneColumns, kPaneRows);
  test::CellScreen pane = PaneCells(shown, kPaneColumns, kPaneRows);
  int differing = 0;
  for (int r = kPictureTop; r < kPictureTop + kCellsHigh; ++r)
    for (int c = kPictureLeft; c < kPictureLeft + kCellsWide; ++c)
      differing += !test::LooksTheSame(pane.at(c, r), wanted.at(c, r));
  EXPECT_EQ(differing, 0) << "COLORTERM=" << colourterm;
}

INSTANTIATE_TEST_SUITE_P(Colourterm, TmuxColoursTest, ::testing::Values("truecolor", ""),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param != '\0' ? "Direct" : "Indexed");
                         });

// A walk paced to ten minutes: when the pane first shows a picture, any
// machine is still early in it, so the pane shows part of the picture and
// the end has not begun. The middle is read while the program is stopped;
// the run is then ended. The same walk unpaced ends with all of it.
TEST_F(TmuxTest, APacedRunShowsPartOfThePictureInTheMiddleAndAllOfItAtTheEnd) {
#if defined(MIRQUAND_EMULATED) && (defined(__i386__) || defined(__x86_64__))
  // Natively, 32-bit or 64-bit, and under qemu's other CPUs it does not.
  GTEST_SKIP() << "under qemu's x86 emulation the program dies by SIGSEGV when continued after a stop";
#endif
  std::string snapshot = dir_ + "/picture.png";
  Start("TERM=tmux-256color COLORTERM=truecolor MIRQUAND_PACE=600 MIRQUAND_SNAPSHOT=" + snapshot, kPaneColumns,
        kPaneRows);
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  int unknown = 0;
  double middle = 0;
  for (double end = Seconds() + kPatience; middle == 0 && Seconds() < end; Sleep(0.01)) {
    middle = DrawnShare(ColouredRows(), kPaneColumns, kPaneRows, kPictureTop, kPictureLeft, kCellsWide, kCellsHigh,
                        &unknown);
  }
  ASSERT_GT(middle, 0) << "no picture while the walk went on";
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  struct stat info;
  EXPECT_NE(stat(snapshot.c_str(), &info), 0) << "the end had begun";
  // Stopped: the pane shows what the program sent until then, once tmux
  // has read it all (two captures alike).
  std::string stopped = ColouredRows(), again;
  for (double end = Seconds() + kPatience; Seconds() < end; Sleep(0.1), stopped = again)
    if ((again = ColouredRows()) == stopped) break;
  middle = DrawnShare(stopped, kPaneColumns, kPaneRows, kPictureTop, kPictureLeft, kCellsWide, kCellsHigh, &unknown);
  EXPECT_EQ(unknown, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_EQ(Status(kPatience), 128 + SIGTERM);

  // The end of the same walk unpaced: the finished picture, held until Enter,
  // on a server of its own once the first one has gone.
  unlink((dir_ + "/status").c_str());
  Start("TERM=tmux-256color COLORTERM=truecolor MIRQUAND_HOLD=600 MIRQUAND_SNAPSHOT=" + snapshot, kPaneColumns,
        kPaneRows);
  ASSERT_TRUE(WaitFor("#{alternate_on}", "1"));
  DecodedImage buffer = AwaitSnapshot(snapshot);
  ASSERT_TRUE(buffer.valid);
  double pictureShare = LitShare(buffer);
  double whole = AwaitFinishedShare(pictureShare, &unknown);
  Keys("Enter");
  EXPECT_EQ(Status(kPatience), 0);
  EXPECT_EQ(unknown, 0);
  EXPECT_NEAR(whole, pictureShare, 0.03) << "the whole picture at the end";
  std::printf("%.3f lit in the middle, %.3f at the end, %.3f in the picture\n", middle, whole, pictureShare);
  EXPECT_GT(middle, 0);
  EXPECT_LT(middle, 0.8 * whole);
  unlink(snapshot.c_str());
}

// xterm as a VT340 with sixels on a virtual X screen.
class XtermTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xterm", "import"})
      if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = folder_.Path();
    // Xvfb takes the first free display and writes its number to standard
    // output, a pipe, once it accepts clients: no fixed number that another
    // server (on this machine, or outside a chroot that shares its sockets)
    // could hold.
    test::Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    launch.env = test::TestEnvironment();
    launch.output = test::Output::Pipe;
    test::Started started = test::Start(launch);
    xvfb_ = started.pid;
    std::string number;
    for (double end = Seconds() + kPatience; xvfb_ > 0 && number.find('\n') == std::string::npos && Seconds() < end;) {
      struct pollfd ready {
        started.output, POLLIN, 0
      };
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[16];
      ssize_t got = read(started.output, buffer, sizeof buffer);
      if (got <= 0) break;
      number.append(buffer, static_cast<size_t>(got));
    }
    close(started.output);
    ASSERT_GT(xvfb_, 0) << "cannot start Xvfb";
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not say which display it took";
    display_ = ":";
    display_.append(number, 0, number.find('\n'));
  }
  void TearDown() override {
    if (xterm_ > 0) {
      kill(xterm_, SIGTERM);
      waitpid(xterm_, nullptr, 0);
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
  }
  Folder folder_{kFolder};
  std::string dir_, display_;
  pid_t xvfb_ = -1, xterm_ = -1;
};

TEST_F(XtermTest, SixelPictureOnScreenIsTheBufferScaledCrisply) {
  std::string snapshot = dir_ + "/picture.png", status = dir_ + "/status", shot = dir_ + "/screen.png";
  // With xdotool the picture is held until Enter is typed, once the screen
  // has been read; without it, long enough to read it.
  bool typing = Have("xdotool");
  std::string command = std::string("MIRQUAND_HOLD=") + (typing ? "600" : "8") + " MIRQUAND_SNAPSHOT=" + snapshot +
                        " " + kProgram + "; echo $? > " + status;
  // A fixed font of 6 x 13 cells, 80 x 30 of them, no border or scroll bar,
  // at the top left of the screen.
  test::Launch xterm;
  xterm.argv = {"xterm", "-ti", "vt340", "-fn",   "fixed", "-geometry", "80x30+0+0", "-bw", "0",  "-b",
                "0",     "+sb", "-bg",   "black", "-fg",   "white",     "-e",        "sh",  "-c", command};
  for (std::string& e : test::TestEnvironment())
    if (e.rfind("DISPLAY=", 0) != 0) xterm.env.push_back(e);
  xterm.env.push_back("DISPLAY=" + display_);
  xterm_ = test::Start(xterm).pid;
  ASSERT_GT(xterm_, 0);

  // The snapshot is written as the end begins; the finished picture is then
  // drawn and held.
  struct stat info;
  for (double end = Seconds() + kPatience; Seconds() < end && stat(snapshot.c_str(), &info) != 0;) Sleep(0.1);
  ASSERT_EQ(stat(snapshot.c_str(), &info), 0) << "the program did not reach its end";
  DecodedImage buffer = ReadPngImage(snapshot);
  ASSERT_TRUE(buffer.valid);

  // The cell size is the font's: the window is 80 x 30 cells and nothing
  // else. With "fixed" (6 x 13) the picture is 468 x 348 (78 x 27 cells, in
  // whole sixel bands) at pixel (6, 21), centred on the 480 x 390 window.
  int cellWidth = 6, cellHeight = 13;
  if (Have("xdotool")) {
    std::string geometry = Output("DISPLAY=" + display_ + " xdotool search --class xterm getwindowgeometry");
    size_t at = geometry.find("Geometry: ");
    int width = 0, height = 0;
    if (at != std::string::npos && std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height) == 2)
      cellWidth = width / 80, cellHeight = height / 30;
  }
  // The largest 4:3 picture in whole cells above the last row, centred on
  // the window to the pixel, or as low as the last row lets it be.
  int cellsHigh = std::min(29 * cellHeight, 80 * cellWidth * 3 / 4) / cellHeight;
  int cellsWide = static_cast<int>(std::lround(cellsHigh * cellHeight * 4.0 / 3 / cellWidth));
  int width = cellsWide * cellWidth, height = cellsHigh * cellHeight / 6 * 6;
  int x0 = (80 * cellWidth - width) / 2, y0 = std::min((30 * cellHeight - height) / 2, 29 * cellHeight - height);
  if (cellWidth == 6 && cellHeight == 13) {
    EXPECT_EQ(cellsWide, 78);
    EXPECT_EQ(cellsHigh, 27);
    EXPECT_EQ(x0, 6);
    EXPECT_EQ(y0, 21);
  }

  // The screen, looked at until it shows the finished picture or the hold
  // is over (the program has ended): all of the window above its last row,
  // the picture and black around it.
  int wrong = -1, lit = 0, pixels = 0;
  for (double end = Seconds() + kPatience; wrong != 0 && Seconds() < end; Sleep(0.1)) {
    bool over = stat(status.c_str(), &info) == 0;
    ASSERT_EQ(std::system(("DISPLAY=" + display_ + " import -window root " + shot).c_str()), 0);
    DecodedImage screen = ReadPngImage(shot);
    ASSERT_TRUE(screen.valid);
    DecodedImage window;
    window.width = 80 * cellWidth;
    window.height = 29 * cellHeight;
    ASSERT_LE(window.width, screen.width);
    ASSERT_LE(window.height, screen.height);
    for (int y = 0; y < window.height; ++y)
      for (int x = 0; x < window.width; ++x) window.pixels.push_back(screen.at(x, y));
    lit = 0;
    pixels = window.width * window.height;
    wrong = Differences(window, buffer, false, Placement{x0, y0, width, height}, &lit);
    if (over) break;
  }
  EXPECT_EQ(wrong, 0) << "of " << pixels << " pixels";
  EXPECT_GT(lit, 10000);
  if (typing) {
    // Enter through the X server's test extension, to the window that has
    // the focus. Sent to the window itself (xdotool search ... key), the
    // key's release fails with BadWindow when the run has ended on the
    // press and xterm has closed the window in between.
    std::string focus = "DISPLAY=" + display_ + " xdotool search --class xterm windowfocus --sync";
    EXPECT_EQ(std::system(focus.c_str()), 0);
    std::string enter = "DISPLAY=" + display_ + " xdotool key Return";
    EXPECT_EQ(std::system(enter.c_str()), 0);
  }

  for (double end = Seconds() + kPatience; Seconds() < end && stat(status.c_str(), &info) != 0;) Sleep(0.1);
  std::ifstream file(status);
  int code = -1;
  file >> code;
  EXPECT_EQ(code, 0);
  waitpid(xterm_, nullptr, 0);
  xterm_ = -1;
}

}  // namespace
}  // namespace mirquand
