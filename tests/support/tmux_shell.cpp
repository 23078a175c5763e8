/*
 * Drives a private tmux server by running the tmux client as a shell command for each operation.
 * Tmux picks the server by socket_ and returns the printed text, which the other methods send keys
 * through or parse. The constructors open the session "run", the target of later calls, and waits
 * ask tmux again until the answer fits. Child and Modes get the pane's process or device from
 * Format, then use pgrep or stty.
 */
#include "tests/support/tmux_shell.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/pseudo_terminal.h"
#include "tests/support/test_files.h"

namespace mirquand::test {

TmuxShell::TmuxShell(int columns, int rows, const std::string& term)
    : TmuxShell(columns, rows, term, "PS1=\"$ \" bash --norc --noprofile -i") {
  // The shell is ready once its prompt stands in the pane.
  AwaitRow("$", kPatienceMilliseconds);
}

TmuxShell::TmuxShell(int columns, int rows, const std::string& term, const std::string& command) : rows_(rows) {
  static int sessions = 0;
  // The process id keeps test programs running at once apart, the counter the shells within one:
  // the first ends in -1, the next in -2.
  socket_ = "mirquand-shell-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  Tmux("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " 'env -i TERM=" + term +
       " PATH=/usr/bin:/bin HOME=/tmp " + command + "'");
}

TmuxShell::~TmuxShell() {
  // Asked before the kill, since no server is left to answer afterwards.
  std::string path = Format("#{socket_path}");
  Tmux("kill-server");
  if (!path.empty()) unlink(path.c_str());
}

bool TmuxShell::Available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string TmuxShell::Tmux(const std::string& arguments) {
  return RunCommand("tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>&1").output;
}

void TmuxShell::Run(const std::string& command) {
  // Literally, then Enter: nothing in the command is taken for a key name.
  std::string quoted = "'";
  // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  Tmux("send-keys -t run -l " + quoted);
  Tmux("send-keys -t run Enter");
}

void TmuxShell::Keys(const std::string& tmuxKeys) { Tmux("send-keys -t run " + tmuxKeys); }

std::string TmuxShell::Format(const std::string& format) {
  std::string value = Tmux("display-message -p -t run '" + format + "'");
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

bool TmuxShell::AwaitFormat(const std::string& format, const std::string& value, int milliseconds) {
  return AwaitCondition([&] { return Format(format) == value; }, milliseconds);
}

std::vector<std::string> TmuxShell::Rows() {
  std::vector<std::string> rows;
  std::istringstream lines(Tmux("capture-pane -p -t run"));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Pads with empty rows or cuts, so that an index below rows_ is valid whatever tmux printed.
  rows.resize(static_cast<size_t>(rows_));
  return rows;
}

std::string TmuxShell::ColouredRows() { return Tmux("capture-pane -e -N -p -t run"); }

bool TmuxShell::AwaitRow(const std::string& text, int milliseconds) {
  return AwaitCondition(
      [&] {
        for (const std::string& row : Rows())
          if (row.rfind(text, 0) == 0) return true;
        return false;
      },
      milliseconds);
}

pid_t TmuxShell::Child() {
  std::string shell = Format("#{pane_pid}");
  // pgrep -o picks the oldest child; when it prints nothing, atoi makes 0 of the empty text.
  return static_cast<pid_t>(std::atoi(RunCommand("pgrep -o -P " + shell).output.c_str()));
}

std::string TmuxShell::Modes() {
  std::string modes = RunCommand("stty -g -F " + Format("#{pane_tty}")).output;
  while (!modes.empty() && modes.back() == '\n') modes.pop_back();
  return modes;
}

}  // namespace mirquand::test
