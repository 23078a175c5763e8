// Snapshots: decoded again with libpng, they give back the exact picture,
// palette and pixel aspect; a failure names its reason and leaves no file;
// only a regular file is replaced, through any symbolic links, keeping its
// mode and owner; an ending signal in mid-write leaves no temporary file.
#include "snapshot/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "system/system.h"
#include "tests/support/mode_one.h"

namespace mirquand {
namespace {

namespace fs = std::filesystem;

// Pictures are written with WriteSnapshot or SaveScreenshot into a folder of the test's own, then
// read back by Decode and compared with the array they came from. After most writes the folder is
// listed as well, so a temporary file left behind fails the test as surely as a wrong pixel. Tests
// that end in a signal run the writing in a forked child, and the parent looks at how it ended and
// at what is left on disk. The screenshot tests add a home folder, a configuration and a time zone
// through the environment, which is put back afterwards.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0;
  std::vector<png_color> palette;
  bool hasPhys = false;
  png_uint_32 xPerUnit = 0, yPerUnit = 0;
  // PNG_RESOLUTION_UNKNOWN is 0, so -1 keeps a missing chunk from passing for that unit.
  int unit = -1;
  std::vector<uint8_t> pixels;  // one byte a pixel (for depth 2)
};

// Gives false when the file cannot be opened or libpng reports an error; out may be partly filled
// by then. The unpacking of pixels holds for a bit depth of 2 only.
bool Decode(const fs::path& path, Decoded& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so both the structures and the file are
  // released here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  // No transformation is asked for, so the depth and the packed bits are those stored in the file.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colourType, nullptr, nullptr, nullptr);
  png_colorp palette = nullptr;
  int entries = 0;
  // The palette belongs to info, so it is copied before the structures are destroyed.
  if (png_get_PLTE(png, info, &palette, &entries)) out.palette.assign(palette, palette + entries);
  out.hasPhys = png_get_pHYs(png, info, &out.xPerUnit, &out.yPerUnit, &out.unit) != 0;
  // The rows belong to the structures too and have to be unpacked before these go. Column 5, for
  // example, is in byte 1 of its row, shifted down by 6 - 2 * 1 = 4 bits.
  png_bytepp rows = png_get_rows(png, info);
  // Four pixels a byte at depth 2, the leftmost in the high bits.
  for (png_uint_32 r = 0; r < out.height; ++r)
    for (png_uint_32 c = 0; c < out.width; ++c) out.pixels.push_back((rows[r][c / 4] >> (6 - 2 * (c % 4))) & 3);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("mirquand-snapshot-" + std::to_string(getpid()));
    // The process id keeps runs at the same time apart, but ids come round again, so what an
    // earlier run left under this name goes first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A picture that no shift, flip or bit order error leaves unchanged.
    for (int row = 0; row < kPixelRows; ++row)
      for (int column = 0; column < kPixelColumns; ++column)
        attributes[row * kPixelColumns + column] = static_cast<uint8_t>((column * 7 + row * 3 + column / 5) % 4);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Hands over pointers to the fixture's array and colours, so the picture is good only while
  // these live.
  PixelPicture Pixels() const { return PixelPicture{attributes.data(), colours}; }
  // Gives bare names, of the test's folder unless another is named. They are sorted because a
  // directory is read in no fixed order, and the tests compare whole lists.
  std::vector<fs::path> Files(const fs::path& in = {}) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(in.empty() ? folder : in)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The file holds this test's picture.
  void ExpectPicture(const fs::path& path) const {
    Decoded d;
    ASSERT_TRUE(Decode(path, d)) << path;
    // The sizes are compared first, and a difference ends the check: std::equal goes by the length
    // of the decoded pixels alone and would run past attributes if there were more of them.
    ASSERT_EQ(d.pixels.size(), attributes.size()) << path;
    EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), attributes.begin())) << path;
  }

  fs::path folder;
  std::array<uint8_t, kPixelColumns * kPixelRows> attributes{};
  // Points to the first of four colours, each of them red, green and blue.
  const uint8_t (*colours)[3] = test::kModeOneColours;
};

TEST_F(SnapshotTest, DecodesToTheExactPicture) {
  fs::path path = folder / "picture.png";
  ASSERT_EQ(WriteSnapshot(path, Pixels()), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  EXPECT_EQ(d.width, 320u);
  EXPECT_EQ(d.height, 200u);
  EXPECT_EQ(d.colourType, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(d.bitDepth, 2);
  ASSERT_EQ(d.palette.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.palette[i].red, colours[i][0]) << i;
    EXPECT_EQ(d.palette[i].green, colours[i][1]) << i;
    EXPECT_EQ(d.palette[i].blue, colours[i][2]) << i;
  }
  // Pixels 1.2 times as tall as wide: x pixels per unit : y pixels per unit = 6 : 5.
  ASSERT_TRUE(d.hasPhys);
  EXPECT_EQ(d.unit, PNG_RESOLUTION_UNKNOWN);
  // Multiplied crosswise, so that any pair in the ratio passes: 6 and 5 give 30 on both sides, as
  // do 12 and 10 with 60.
  EXPECT_EQ(d.xPerUnit * 5, d.yPerUnit * 6);
  ASSERT_EQ(d.pixels.size(), attributes.size());
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), attributes.begin()));
  EXPECT_EQ(Files(), std::vector<fs::path>{"picture.png"});  // no temporary left
}

TEST_F(SnapshotTest, ColoursComeFromThePicture) {
  // All twelve values differ, so the entry checked below shows a wrong order of entries or red and
  // blue exchanged.
  const uint8_t other[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
  fs::path path = folder / "other.png";
  ASSERT_EQ(WriteSnapshot(path, PixelPicture{attributes.data(), other}), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  ASSERT_EQ(d.palette.size(), 4u);
  EXPECT_EQ(d.palette[3].red, 10);
  EXPECT_EQ(d.palette[3].blue, 12);
}

TEST_F(SnapshotTest, ReplacesAnExistingFileWhole) {
  fs::path path = folder / "picture.png";
  // The stream is a temporary that closes at the end of the statement, so the old text is on disk
  // before the snapshot is written.
  std::ofstream(path) << "an older file that is much longer than nothing";
  ASSERT_EQ(WriteSnapshot(path, Pixels()), std::nullopt);
  Decoded d;
  ASSERT_TRUE(Decode(path, d));
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.end(), attributes.begin()));
  EXPECT_EQ(Files(), std::vector<fs::path>{"picture.png"});
}

TEST_F(SnapshotTest, FailuresNameTheReasonAndLeaveNoFile) {
  std::ofstream(folder / "plain") << "x";
  fs::create_directory(folder / "taken.png");
  struct {
    fs::path path;
    const char* reason;
  } const cases[] = {
      {folder / "missing" / "picture.png", "No such file or directory"},
      {folder / "plain" / "picture.png", "Not a directory"},
      {folder / "taken.png", "Is a directory"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> error = WriteSnapshot(c.path, Pixels());
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    // The message has to name the path as it was asked for, not that of a temporary file.
    EXPECT_NE(error->find(c.path.string()), std::string::npos) << *error;
  }
  // Only what the test made: no picture, no temporary.
  EXPECT_EQ(Files(), (std::vector<fs::path>{"plain", "taken.png"}));
  EXPECT_TRUE(fs::is_empty(folder / "taken.png"));
}

TEST_F(SnapshotTest, WriteFailingPartWayRemovesTheTemporary) {
  // A file-size limit far below a picture's size makes the writes fail
  // (EFBIG) after the temporary file was made.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tight = saved;
  // Only the soft limit is lowered, since an ordinary process may raise that again up to the hard
  // one.
  tight.rlim_cur = 64;
  // By default a write past the limit kills the process with SIGXFSZ. With the signal ignored, the
  // write fails with EFBIG and WriteSnapshot can report it.
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::optional<std::string> error = WriteSnapshot(folder / "picture.png", Pixels());
  // The limit goes back before anything is asserted, as a failed assertion would leave the test
  // and keep it for all that follows.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, SIG_DFL);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("File too large"), std::string::npos) << *error;
  EXPECT_TRUE(Files().empty());
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SnapshotTest, WhatIsNoRegularFileIsRefusedAndLeftAsItWas) {
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = (folder / "socket").string();
  // Strictly less, so that one zero byte of the cleared address is left to end the path.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // Binding is what makes the socket's entry in the folder.
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(folder / "folder");
  // A relative target counts from the folder that holds the link, not from the working directory.
  fs::create_symlink("folder", folder / "to-folder");
  fs::create_symlink(folder / "fifo", folder / "to-fifo");
  // The link names itself, so following it never ends and the system gives up with ELOOP.
  fs::create_symlink("loop", folder / "loop");
  // An open handle of this process, named through /proc: its file stays.
  std::ofstream(folder / "handled") << "mine";
  int handle = open((folder / "handled").c_str(), O_RDONLY);
  ASSERT_GE(handle, 0);
  // This name works as a link to the regular file "handled". Merely following links would
  // therefore end at a file that may be replaced, which is why handles need a refusal of their
  // own.
  std::string handlePath = "/proc/self/fd/" + std::to_string(handle);

  const struct {
    fs::path path;
    const char* reason;
  } cases[] = {
      {folder / "fifo", "Is a FIFO, not a regular file"},
      {folder / "socket", "Is a socket, not a regular file"},
      {folder / "to-folder", "Is a directory"},
      {folder / "to-fifo", "Is a FIFO, not a regular file"},
      {folder / "loop", "Too many levels of symbolic links"},
      {handlePath, "Is an open handle of a process, not a regular file"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> error = WriteSnapshot(c.path, Pixels());
    ASSERT_TRUE(error.has_value()) << c.path;
    EXPECT_NE(error->find(c.reason), std::string::npos) << *error;
    EXPECT_NE(error->find(c.path.string()), std::string::npos) << *error;
    EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
  }
  close(handle);
  close(listening);
  // symlink_status looks at the entry itself, so a link put in its place would not pass.
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / "fifo")));
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(folder / "socket")));
  EXPECT_EQ(fs::read_symlink(folder / "to-folder"), "folder");
  EXPECT_EQ(fs::read_symlink(folder / "to-fifo"), folder / "fifo");
  EXPECT_TRUE(fs::is_empty(folder / "folder"));
  EXPECT_EQ(Contents(folder / "handled"), "mine");
  EXPECT_EQ(Files(), (std::vector<fs::path>{"fifo", "folder", "handled", "loop", "socket", "to-fifo", "to-folder"}));
}

TEST_F(SnapshotTest, LinksStayAndTheFileTheyLeadToIsWritten) {
  fs::create_directories(folder / "in");
  fs::create_directories(folder / "out");
  std::ofstream(folder / "out" / "old.png") << "an older picture";
  fs::create_symlink("old.png", folder / "out" / "same-folder.png");
  fs::create_symlink("../out/old.png", folder / "in" / "other-folder.png");
  fs::create_symlink(folder / "out" / "old.png", folder / "in" / "absolute.png");
  // A chain ending in a name that does not exist yet: that file is made.
  fs::create_symlink("second.png", folder / "in" / "first.png");
  fs::create_symlink("../out/new.png", folder / "in" / "second.png");

  for (const char* name : {"out/same-folder.png", "in/other-folder.png", "in/absolute.png"}) {
    // Emptied before each round; otherwise the picture from the round before would pass for the
    // one just written.
    fs::resize_file(folder / "out" / "old.png", 0);
    ASSERT_EQ(WriteSnapshot(folder / name, Pixels()), std::nullopt) << name;
    ExpectPicture(folder / "out" / "old.png");
  }
  // Two links are followed: first.png to second.png, then ../out/new.png, which counts from "in",
  // where the second link is.
  ASSERT_EQ(WriteSnapshot(folder / "in" / "first.png", Pixels()), std::nullopt);
  ExpectPicture(folder / "out" / "new.png");

  // The links' own texts are compared, as a link replaced by a picture or made anew with another
  // target would still lead to a readable file.
  EXPECT_EQ(fs::read_symlink(folder / "out" / "same-folder.png"), "old.png");
  EXPECT_EQ(fs::read_symlink(folder / "in" / "other-folder.png"), "../out/old.png");
  EXPECT_EQ(fs::read_symlink(folder / "in" / "absolute.png"), folder / "out" / "old.png");
  EXPECT_EQ(fs::read_symlink(folder / "in" / "first.png"), "second.png");
  // Each temporary file was made beside its target and renamed: none is left.
  EXPECT_EQ(Files(folder / "in"),
            (std::vector<fs::path>{"absolute.png", "first.png", "other-folder.png", "second.png"}));
  EXPECT_EQ(Files(folder / "out"), (std::vector<fs::path>{"new.png", "old.png", "same-folder.png"}));
}

TEST_F(SnapshotTest, NamesUpToTheLongestAFolderTakesWork) {
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  ASSERT_GE(longest, 255);
  // With a limit of 255 these are the lengths 249 to 255. A temporary name made by adding several
  // characters to the target's would pass the limit here, although the target's own name is
  // allowed.
  for (long length = longest - 6; length <= longest; ++length) {
    std::string name = std::string(static_cast<size_t>(length) - 4, 'n') + ".png";
    ASSERT_EQ(WriteSnapshot(folder / name, Pixels()), std::nullopt) << length;
    ExpectPicture(folder / name);
    EXPECT_EQ(Files(), std::vector<fs::path>{name});
    // The next round expects its own name to be the only one in the folder.
    fs::remove(folder / name);
  }
  std::optional<std::string> error =
      WriteSnapshot(folder / std::string(static_cast<size_t>(longest) + 1, 'n'), Pixels());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("File name too long"), std::string::npos) << *error;
  EXPECT_TRUE(Files().empty());
}

TEST_F(SnapshotTest, AReplacedFileKeepsItsModeAndOwner) {
  fs::path path = folder / "picture.png";
  // 0444 is among the modes because renaming over a file needs write permission on the folder, not
  // on the file.
  for (mode_t mode : {0600, 0640, 0444, 0750, 0604}) {
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(WriteSnapshot(path, Pixels()), std::nullopt);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << std::oct << mode;
    ExpectPicture(path);
    // The file from the 0444 round could not be opened for writing in the next one, except by
    // root.
    fs::remove(path);
  }
  // A new file has the mode of any new file: 0666 less the umask.
  mode_t mask = umask(027);
  ASSERT_EQ(WriteSnapshot(path, Pixels()), std::nullopt);
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // 0666 without the bits of 027 is 0640: the group loses write, others lose everything.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // Giving a file to another user needs root. The checks on modes above have already run by now,
  // so only the part on owners is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "the owner of another user's file is kept only by root";
  const uid_t nobody = 65534;
  const gid_t nogroup = 65534;
  ASSERT_EQ(chown(path.c_str(), nobody, nogroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Root writes the new file, so without a change of owner it would belong to 0 instead of 65534.
  ASSERT_EQ(WriteSnapshot(path, Pixels()), std::nullopt);
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, nobody);
  EXPECT_EQ(info.st_gid, nogroup);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(Files(), std::vector<fs::path>{"picture.png"});
}

// Runs f in a child process with the frame's signal handlers taken over;
// returns how the child ended.
template <class F>
int InChildWithHooks(F f) {
  // The handlers and the ending signal stay in the child, so the test process lives on and can
  // look at the folder.
  pid_t child = fork();
  if (child == 0) {
    TakeOverHooks();
    f();
    // Leaves without running exit handlers or flushing buffers copied from the parent, which could
    // put its output out twice. A signal that failed to end the child shows as an ordinary exit
    // with 0.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST_F(SnapshotTest, AnEndingSignalRemovesTheTemporaryFileItWasGiven) {
  fs::path given = folder / "given", cleared = folder / "cleared";
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    // Made anew in each round, since the round before has removed it.
    std::ofstream(given) << "x";
    int status = InChildWithHooks([&] {
      SetSignalledTemporaryFile(given.c_str());
      raise(signal);
    });
    // The child has to die by the signal itself and not by an exit code, so that whoever waits for
    // it sees the true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(fs::exists(given)) << signal;
  }
  // Once cleared, the name is no longer removed.
  std::ofstream(cleared) << "x";
  int status = InChildWithHooks([&] {
    SetSignalledTemporaryFile(cleared.c_str());
    // A null name withdraws the one given before.
    SetSignalledTemporaryFile(nullptr);
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::exists(cleared));
}

TEST_F(SnapshotTest, AFaultInMidWriteLeavesNoTemporaryFile) {
  // A frame whose rows run into memory that cannot be read: the encoder
  // faults half-way, after the temporary file was made.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Half the picture, rounded up to whole pages because mprotect needs a page's start. With pages
  // of 4096 bytes, 32000 becomes 32768, so 102 rows of 320 pixels can be read and the next one
  // runs into the barred part.
  const size_t readable = (kPixelColumns * kPixelRows / 2 + page - 1) / page * page;
  void* mapping =
      mmap(nullptr, readable + kPixelColumns * kPixelRows, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  // The barred part is as long as a whole picture, so the end of the picture lies inside it
  // whatever the page size.
  ASSERT_EQ(mprotect(static_cast<char*>(mapping) + readable, kPixelColumns * kPixelRows, PROT_NONE), 0);
  PixelPicture faulting{static_cast<const uint8_t*>(mapping), colours};
  fs::path path = folder / "picture.png";
  // The fault happens in the child, which has its own copy of the mapping after the fork.
  int status = InChildWithHooks([&] { WriteSnapshot(path, faulting); });
  munmap(mapping, readable + kPixelColumns * kPixelRows);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(Files().empty());
}

// F12's screenshot: in the pictures folder of user-dirs.dirs, named by the
// local time to the second; a taken name gets -2, -3, ... and never is
// replaced; where every name of the second is taken, a line says so and
// nothing is written.
class ScreenshotTest : public SnapshotTest {
 protected:
  void SetUp() override {
    // The base makes the folder that all the paths below start from.
    SnapshotTest::SetUp();
    pictures = folder / "Pictures";
    fs::create_directories(pictures);
    fs::create_directories(folder / "config");
    // $HOME is written as it stands and has to be expanded by the reader, to the folder that HOME
    // is set to next.
    std::ofstream(folder / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    Keep("HOME", folder.c_str());
    Keep("XDG_CONFIG_HOME", (folder / "config").c_str());
    // Local time becomes UTC, so names made from it agree with Stamp, which uses gmtime_r.
    Keep("TZ", "UTC0");
  }
  void TearDown() override {
    for (auto& [name, value] : kept)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    // The C library keeps the zone it has read, so it is told to read TZ again after the change.
    tzset();
    SnapshotTest::TearDown();
  }
  // Sets a variable and remembers what it was, with no value standing for unset, which is not the
  // same as empty. The old text is copied before setenv, which may make the pointer from getenv
  // stale.
  void Keep(const char* name, const char* value) {
    const char* old = std::getenv(name);
    kept.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value, 1);
    tzset();
  }
  // The name of a second as the screenshot key gives it, without ".png".
  static std::string Stamp(time_t second) {
    struct tm utc {};
    gmtime_r(&second, &utc);
    char text[40];
    std::strftime(text, sizeof text, "mirquand-%Y%m%d-%H%M%S", &utc);
    return text;
  }
  fs::path pictures;
  std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

TEST_F(ScreenshotTest, SavedInThePicturesFolderUnderTheSecondsName) {
  const time_t before = std::time(nullptr);
  std::string line = SaveScreenshot(Pixels());
  const time_t after = std::time(nullptr);
  std::vector<fs::path> files = Files(pictures);
  ASSERT_EQ(files.size(), 1u) << line;
  bool named = false;
  // The clock may pass to the next second during the save, so the name of any second from before
  // to after will do.
  for (time_t second = before; second <= after; ++second) named |= files[0] == Stamp(second) + ".png";
  EXPECT_TRUE(named) << files[0];
  EXPECT_EQ(line, "mirquand: the screenshot is saved as " + (pictures / files[0]).string() + "\n");
  ExpectPicture(pictures / files[0]);
}

TEST_F(ScreenshotTest, EveryNameOfTheSecondTakenIsSaidAndNothingIsWritten) {
  // Every name of this second and of the next five, left empty.
  const time_t first = std::time(nullptr);
  // Making the files takes time, so the names cover six seconds, enough for the save to fall
  // within them.
  constexpr int kSeconds = 6;
  for (time_t second = first; second < first + kSeconds; ++second)
    for (int number = 1; number <= 1000; ++number)
      std::ofstream(
          pictures /
          (Stamp(second) + (number > 1 ? std::string("-").append(std::to_string(number)) : std::string()) + ".png"));
  std::string line = SaveScreenshot(Pixels());
  // Past the last second covered, a free name would exist and the checks below would mean nothing.
  ASSERT_LT(std::time(nullptr), first + kSeconds) << "the names made ran past the seconds they cover";
  // A search from the end that may begin only at 0 finds the text just where the line starts with
  // it.
  EXPECT_EQ(line.rfind("mirquand: the screenshot cannot be saved: ", 0), 0u) << line;
  EXPECT_NE(line.find(" are all taken\n"), std::string::npos) << line;
  std::vector<fs::path> files = Files(pictures);
  EXPECT_EQ(files.size(), 1000u * kSeconds) << "a file added, or a temporary one left";
  // The files were made empty, so any size above 0 means that a picture was written over one.
  for (const fs::path& file : files) ASSERT_EQ(fs::file_size(pictures / file), 0u) << file << " was replaced";
}

}  // namespace
}  // namespace mirquand
