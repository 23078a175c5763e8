// An interactive shell in a tmux pane of a server of its own, which a test
// types into and reads the screen of while the real program runs there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirquand::test {

// An interactive bash in a tmux pane of the size given, on a server of its
// own (a private socket), started with no settings of the user's; or the
// same pane running a command line of the test's in place of the shell.
class TmuxShell {
 public:
  // Returns once the shell's prompt stands in the pane.
  TmuxShell(int columns, int rows, const std::string& term);
  // The command line (no single quotes in it) runs by itself in the pane,
  // with TERM, PATH and HOME alone set; nothing is waited for.
  TmuxShell(int columns, int rows, const std::string& term, const std::string& command);
  ~TmuxShell();
  TmuxShell(const TmuxShell&) = delete;
  TmuxShell& operator=(const TmuxShell&) = delete;
  static bool Available();

  // Types a command line and Enter.
  void Run(const std::string& command);
  void Keys(const std::string& tmuxKeys);  // as send-keys names them (C-z, Enter)
  std::string Format(const std::string& format);
  bool AwaitFormat(const std::string& format, const std::string& value, int milliseconds);
  std::vector<std::string> Rows();
  // The pane's rows with their colours and attributes as escape sequences,
  // each line whole (capture-pane -e -N).
  std::string ColouredRows();
  bool AwaitRow(const std::string& text, int milliseconds);  // a row that begins with text
  // The shell's child process (the program or its wrapper), 0 for none.
  pid_t Child();
  // The terminal's modes by stty -g, as the shell would find them.
  std::string Modes();

 private:
  std::string Tmux(const std::string& arguments);
  std::string socket_;
  int rows_;
};

}  // namespace mirquand::test
