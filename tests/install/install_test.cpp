// The install rules: what `cmake --install` puts under a prefix, and the
// documents it generates (manual page, Debian changelog and copyright).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kVersion = MIRQUAND_VERSION;
const std::string kSourceDir = MIRQUAND_SOURCE_DIR;
const std::string kBuildDir = MIRQUAND_BUILD_DIR;

using mirquand::test::CommandResult;
using mirquand::test::ReadFile;

// The command's output is its standard output and standard error together.
CommandResult RunShell(const std::string& command) { return mirquand::test::RunCommand(command + " 2>&1"); }

// The path stands between single quotes, so blanks and $ reach the command unchanged; a path that
// itself holds a single quote would end the string early and must not be passed.
std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

std::string Gunzip(const fs::path& path) {
  CommandResult result = RunShell("gzip -dc " + Quote(path));
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

// An install of the build tree into DESTDIR=<temporary>/root, prefix /opt/mq.
class InstallTree : public testing::Test {
 protected:
  // Only names the paths. Tests call Install themselves, as one of them needs an option, and
  // TearDown clears up even after a failed ASSERT.
  void SetUp() override {
    temporary_ = mirquand::test::MakeTempDir("install");
    prefix_ = temporary_ / "root/opt/mq";
  }
  void TearDown() override { fs::remove_all(temporary_); }

  // CMake puts DESTDIR in front of the prefix, so /opt/mq on the machine stays untouched and the
  // files land in prefix_.
  void Install(const std::string& options = "") {
    CommandResult result =
        RunShell("DESTDIR=" + Quote(temporary_ / "root") + " '" MIRQUAND_CMAKE_COMMAND "' --install " +
                 Quote(kBuildDir) + " --prefix /opt/mq " + options);
    ASSERT_EQ(result.status, 0) << result.output;
  }

  fs::path temporary_;
  fs::path prefix_;
};

TEST_F(InstallTree, PutsEachFileUnderThePrefixWithItsMode) {
  Install();
  struct Expected {
    const char* path;
    mode_t mode;
  };
  // Serves twice: as what must be there with these modes, and as what may be there. A newly
  // installed file fails the test until it has an entry.
  const std::vector<Expected> expected = {
      {"bin", 0755},
      {"bin/mirquand", 0755},
      {"lib/mirquand", 0755},
      {"lib/mirquand/devices", 0755},
      {"lib/mirquand/devices/mirquand_window.so", 0644},
      {"lib/mirquand/devices/mirquand_terminal.so", 0644},
      {"lib/mirquand/devices/mirquand_png.so", 0644},
      {"lib/mirquand/devices/mirquand_gif.so", 0644},
      {"lib/mirquand/devices/mirquand_webp.so", 0644},
      {"share/applications", 0755},
      {"share/applications/mirquand.desktop", 0644},
      {"share/icons/hicolor/48x48/apps/mirquand.png", 0644},
      {"share/icons/hicolor/64x64/apps/mirquand.png", 0644},
      {"share/icons/hicolor/128x128/apps/mirquand.png", 0644},
      {"share/icons/hicolor/256x256/apps/mirquand.png", 0644},
      {"share/man/man1", 0755},
      {"share/man/man1/mirquand.1.gz", 0644},
      {"share/doc/mirquand", 0755},
      {"share/doc/mirquand/copyright", 0644},
      {"share/doc/mirquand/changelog.gz", 0644},
      {"share/doc/mirquand/LICENSE", 0644},
  };
  for (const Expected& e : expected) {
    struct stat info {};
    ASSERT_EQ(stat((prefix_ / e.path).c_str(), &info), 0) << e.path << " is missing";
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100644 becomes 0644.
    EXPECT_EQ(info.st_mode & 07777, e.mode) << e.path;
  }

  // Nothing else, apart from the README once it is written.
  std::set<std::string> wanted;
  for (const Expected& e : expected) wanted.insert(e.path);
  for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
    std::string relative = fs::relative(entry.path(), prefix_).string();
    // Parent directories that the list leaves out. Under share/icons only directories pass, so a
    // stray icon file is still reported.
    if (relative == "share" || relative == "share/man" || relative == "share/doc" || relative == "lib" ||
        relative == "share/doc/mirquand/README.md" || (relative.rfind("share/icons", 0) == 0 && entry.is_directory()))
      continue;
    EXPECT_TRUE(wanted.count(relative)) << "unexpected " << relative;
  }

  // Byte for byte, so an install step that rewrote the run path or stripped symbols would show up
  // here.
  EXPECT_EQ(ReadFile(prefix_ / "bin/mirquand"), ReadFile(kBuildDir + "/app/mirquand"));
  for (const char* module :
       {"mirquand_window.so", "mirquand_terminal.so", "mirquand_png.so", "mirquand_gif.so", "mirquand_webp.so"})
    EXPECT_EQ(ReadFile(prefix_ / "lib/mirquand/devices" / module),
              ReadFile(kBuildDir + "/lib/mirquand/devices/" + module))
        << module;
  EXPECT_EQ(ReadFile(prefix_ / "share/doc/mirquand/LICENSE"), ReadFile(kSourceDir + "/LICENSE"));
}

// The installed program finds its modules where the install put them: the
// window device (without a display server it says so, and not that it
// cannot be loaded), the PNG encoder (a snapshot is written).
TEST_F(InstallTree, InstalledProgramFindsItsModules) {
  Install();
  // In a cross build the installed program runs through the emulator.
  const std::string program = MIRQUAND_RUN_PREFIX + Quote(prefix_ / "bin/mirquand");
  // env -i keeps the caller's own display and settings out, and /dev/null gives any read of
  // standard input an immediate end of file.
  CommandResult run =
      RunShell("env -i PATH=/usr/bin:/bin MIRQUAND_DISPLAY=window DISPLAY=:1999999 " + program + " </dev/null");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("there is no display server"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("cannot be loaded"), std::string::npos) << run.output;
  fs::path snapshot = temporary_ / "picture.png";
  CommandResult headless =
      RunShell("env -i PATH=/usr/bin:/bin MIRQUAND_DISPLAY=none MIRQUAND_SNAPSHOT=" + Quote(snapshot) + " " + program +
               " </dev/null");
  EXPECT_EQ(headless.status, 0) << headless.output;
  EXPECT_EQ(ReadFile(snapshot).substr(0, 8), "\x89PNG\r\n\x1a\n") << headless.output;
}

TEST_F(InstallTree, DesktopEntryIsValidAndIconsAreSquarePngs) {
  Install();
  CommandResult validate = RunShell("desktop-file-validate " + Quote(prefix_ / "share/applications/mirquand.desktop"));
  EXPECT_EQ(validate.status, 0) << validate.output;
  // A warning may leave the status at 0, so any output at all counts as a failure.
  EXPECT_EQ(validate.output, "");
  std::string entry = ReadFile(prefix_ / "share/applications/mirquand.desktop");
  // The first three must be whole lines, hence the newlines on both sides; the two settings may
  // stand anywhere in a line.
  for (const char* line :
       {"\nName=mirquand\n", "\nIcon=mirquand\n", "\nTerminal=false\n", "MIRQUAND_DISPLAY=window", "MIRQUAND_PACE=10"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  for (int size : {48, 64, 128, 256}) {
    std::string name = std::to_string(size) + "x" + std::to_string(size);
    std::string bytes = ReadFile(prefix_ / ("share/icons/hicolor/" + name + "/apps/mirquand.png"));
    // Width and height end at byte 24: 8 of signature, 4 of chunk length, 4 of chunk type, then 4
    // each. Without this check word could read past the end.
    ASSERT_GE(bytes.size(), 24u) << name;
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << name;
    // The IHDR chunk's width and height, big-endian.
    auto word = [&](size_t at) {
      // char may be signed, so without the casts the 0x80 of a 128-pixel icon would turn negative
      // and spoil the result. For 256 the bytes 0 0 1 0 give 1 << 8.
      return static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
             static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(word(16), size) << name;
    EXPECT_EQ(word(20), size) << name;
  }
}

TEST_F(InstallTree, StrippedInstallDropsSymbolsAndCompilerNotes) {
  Install("--strip");
  CommandResult sections = RunShell("readelf -SW " + Quote(prefix_ / "bin/mirquand"));
  ASSERT_EQ(sections.status, 0) << sections.output;
  EXPECT_EQ(sections.output.find(".symtab"), std::string::npos) << sections.output;
  EXPECT_EQ(sections.output.find(".comment"), std::string::npos) << sections.output;
  // Shows that readelf did list sections; on empty output the two checks for absent names would
  // pass as well.
  EXPECT_NE(sections.output.find(".text"), std::string::npos) << sections.output;
}

// Debian wants gzip -9n: no file name, no time stamp, best compression.
TEST_F(InstallTree, CompressesTheManualPageAndChangelogWithoutNameOrTime) {
  Install();
  for (const char* path : {"share/man/man1/mirquand.1.gz", "share/doc/mirquand/changelog.gz"}) {
    std::string bytes = ReadFile(prefix_ / path);
    // A gzip file has at least 10 bytes of header and 8 of trailer, so the indexes below stay in
    // range.
    ASSERT_GE(bytes.size(), 18u) << path;
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1F) << path;
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x8B) << path;
    EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": the header names a file";
    // Built with a count, because a literal of zeros would end at its first one and compare as
    // empty.
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": the header has a time stamp";
    EXPECT_EQ(bytes[8], 2) << path << ": not compressed with the best compression";
  }
  EXPECT_EQ(Gunzip(prefix_ / "share/doc/mirquand/changelog.gz"), ReadFile(kSourceDir + "/packaging/changelog"));
}

TEST_F(InstallTree, ManualPageIsTheSourcePageWithTheProjectVersion) {
  Install();
  std::string installed = Gunzip(prefix_ / "share/man/man1/mirquand.1.gz");
  std::string source = ReadFile(kSourceDir + "/man/mirquand.1");
  size_t installedEnd = installed.find('\n');
  size_t sourceEnd = source.find('\n');
  // substr throws when its start is npos, so a text without a line end must stop the test here.
  ASSERT_NE(installedEnd, std::string::npos);
  ASSERT_NE(sourceEnd, std::string::npos);
  EXPECT_EQ(installed.substr(installedEnd), source.substr(sourceEnd)) << "only the title line may differ";
  std::string title = installed.substr(0, installedEnd);
  EXPECT_EQ(title.rfind(".TH MIRQUAND 1 ", 0), 0u) << title;
  // With the closing quote in the search, version 1.2 does not match a title that says 1.20.
  EXPECT_NE(title.find("\"mirquand " + kVersion + "\""), std::string::npos) << title;
}

// The Debian copyright file carries the licence text, one blank in, with
// " ." for the empty lines.
TEST_F(InstallTree, CopyrightFileCarriesTheLicence) {
  Install();
  std::istringstream copyright(ReadFile(prefix_ / "share/doc/mirquand/copyright"));
  std::string line, body;
  bool inLicence = false;
  std::set<std::string> fields;
  while (std::getline(copyright, line)) {
    // inLicence is never reset, so the licence must be the last field of the file. The field's own
    // line sets it in the other branch and so stays out of body.
    if (inLicence) {
      ASSERT_FALSE(line.empty()) << "an empty line inside the licence text";
      ASSERT_EQ(line[0], ' ') << line;
      ASSERT_NE(line.find_first_not_of(' '), std::string::npos) << "a blank line inside the licence text";
      // Undoes the Debian form: " ." gives an empty line, " Permission" loses its blank, and the
      // newline that getline removed is put back.
      body += (line == " ." ? "" : line.substr(1)) + "\n";
    } else if (line.rfind("License: ", 0) == 0) {
      inLicence = true;
    }
    if (!line.empty() && line[0] != ' ') fields.insert(line);
  }
  EXPECT_TRUE(fields.count("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
  EXPECT_TRUE(fields.count("Files: *"));
  EXPECT_TRUE(fields.count("Copyright: 2026 The mirquand developers"));
  EXPECT_TRUE(fields.count("License: Expat"));

  std::string licence = ReadFile(kSourceDir + "/LICENSE");
  // The comparison starts at the notice, as anything above it in LICENSE is not part of the
  // field's text. body ends in a newline, so LICENSE must end in one too.
  size_t notice = licence.find("Permission is hereby granted");
  ASSERT_NE(notice, std::string::npos);
  EXPECT_EQ(body, licence.substr(notice));
}

std::string ChangelogField(const std::string& field) {
  CommandResult result =
      RunShell("dpkg-parsechangelog -l " + Quote(kSourceDir + "/packaging/changelog") + " -S " + field);
  EXPECT_EQ(result.status, 0) << result.output;
  if (!result.output.empty() && result.output.back() == '\n') result.output.pop_back();
  return result.output;
}

// The Maintainer field that cpack writes into the package's control file.
std::string PackageMaintainer() {
  // The line reads set(NAME "value"): the text after the opening quote is kept without its last
  // two characters, the quote and the parenthesis. An empty value does not pass the length test
  // and counts as missing.
  const std::string setting = "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"";
  std::istringstream config(ReadFile(kBuildDir + "/CPackConfig.cmake"));
  std::string line;
  while (std::getline(config, line))
    if (line.rfind(setting, 0) == 0 && line.size() > setting.size() + 2)
      return line.substr(setting.size(), line.size() - setting.size() - 2);
  ADD_FAILURE() << "no maintainer in CPackConfig.cmake";
  return "";
}

TEST(Changelog, LatestEntryMatchesTheProjectAndThePackage) {
  EXPECT_EQ(ChangelogField("Version"), kVersion);
  EXPECT_EQ(ChangelogField("Maintainer"), PackageMaintainer());

  // "Wed, 23 Dec 2026 12:00:00 +0000": the weekday must be the date's own.
  std::string date = ChangelogField("Date");
  std::istringstream fields(date);
  std::string weekday, monthName;
  int day = 0, year = 0;
  // Reads up to the year and leaves time and zone alone. A missing or non-numeric field puts the
  // stream in a failed state, which the next line tests.
  fields >> weekday >> day >> monthName >> year;
  ASSERT_TRUE(fields) << date;
  const std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Starts with Sunday to match c_encoding, which counts from 0, and keeps the comma that reading
  // word by word leaves on: "Wed," is at 3.
  const std::vector<std::string> weekdays = {"Sun,", "Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,"};
  unsigned month = 0;
  while (month < months.size() && months[month] != monthName) ++month;
  ASSERT_LT(month, months.size()) << date;
  // The index counts from 0 and std::chrono::month from 1: "Dec" is found at 11 and becomes 12.
  std::chrono::year_month_day calendar{std::chrono::year{year}, std::chrono::month{month + 1},
                                       std::chrono::day{static_cast<unsigned>(day)}};
  // Rejects a day that the month does not have, for which the weekday below would be that of
  // another date.
  ASSERT_TRUE(calendar.ok()) << date;
  EXPECT_EQ(weekday, weekdays[std::chrono::weekday{std::chrono::sys_days{calendar}}.c_encoding()]) << date;
}

TEST(ManualPage, LintsClean) {
  const std::string page = Quote(kSourceDir + "/man/mirquand.1");
  // groff's -z suppresses the formatted page, so with either tool whatever is printed is a
  // complaint and the output must be empty.
  for (const std::string& lint : {"mandoc -T lint " + page, "groff -man -ww -z " + page}) {
    CommandResult result = RunShell(lint);
    EXPECT_EQ(result.status, 0) << lint << "\n" << result.output;
    EXPECT_EQ(result.output, "") << lint;
  }
}

// The page names every setting and quotes the program's own texts.
TEST(ManualPage, DocumentsTheProgramsInterface) {
  // The wide setting keeps the long phrases below from being broken across lines, where find would
  // miss them.
  CommandResult rendered = RunShell("MANWIDTH=200 LC_ALL=C.UTF-8 man -l " + Quote(kSourceDir + "/man/mirquand.1"));
  ASSERT_EQ(rendered.status, 0) << rendered.output;
  const std::string& text = rendered.output;
  // A newline on both sides accepts only a heading that fills a line from the first column, not
  // the word in running text.
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "DIAGNOSTICS", "DISPLAY", "EXAMPLES"})
    EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << "no section " << section;
  // Plain substring search: a short entry such as "none" or "auto" is also satisfied by a longer
  // word that contains it, so this shows that a word is present, not that it is explained.
  for (const char* words : {"NO87=",
                            "MIRQUAND_DISPLAY",
                            "MIRQUAND_SNAPSHOT",
                            "MIRQUAND_HOLD",
                            "MIRQUAND_PACE",
                            "3600",
                            "auto",
                            "none",
                            "terminal",
                            "kitty",
                            "iterm2",
                            "sixel",
                            "symbols",
                            "window",
                            "MIRQUAND_CONSOLE",
                            "F11",
                            "Alt+Enter",
                            "Mirquand Vel",
                            "10,000,000",
                            "Illegal function call in module MIRQUAND at address",
                            "Hit any key to return to system",
                            "Overflow",
                            "Division by zero",
                            "dumb",
                            "COLORTERM",
                            "truecolor",
                            "24bit"})
    EXPECT_NE(text.find(words), std::string::npos) << "the page does not mention " << words;
}

}  // namespace
