// The options dialog in a terminal: each turn shows the radio buttons with the checked ones marked
// and reads one key: the accelerator of a button as the dialog's labels underline it (n, a for
// interlacing; o, s, u, v, p, d for the filter), Tab or the up and down arrows to move between the
// two groups, the left and right arrows to move the choice within the group, Return for OK and
// Escape or q for Cancel; Ctrl-C cancels at once too. Any other dialog is confirmed at once. The
// screen goes to standard error, so that standard output keeps only the command's own results, and
// is laid out for the terminal's width so that each turn redraws it in place.
#if !defined(_WIN32)

#include "TerminalDialog.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "HostConsole.h"
#include "WinStub.h"

namespace {

const int kOptionsTemplate = 16002;
const char kEscape = 0x1B;
// Keys that arrive as escape sequences, given codes outside the byte range.
const int kUp = 0x101, kDown = 0x102, kRight = 0x103, kLeft = 0x104, kBackTab = 0x105;
// Not a key: Ctrl-C (SIGINT), SIGTERM or SIGHUP came while the dialog waited.
const int kInterrupted = 0x1FF;

struct Button {
  int id;
  char key;
  const char* label;
};

struct Group {
  const char* title;
  const Button* buttons;
  int count;
};

const Button kInterlace[] = {{8001, 'n', "none"}, {8002, 'a', "Adam7"}};
const Button kFilter[] = {{8010, 'o', "none"}, {8011, 's', "sub"},  {8012, 'u', "up"},
                          {8013, 'v', "average"}, {8014, 'p', "Paeth"}, {8015, 'd', "adaptive"}};
const Group kGroups[] = {{"interlacing", kInterlace, 2}, {"filter", kFilter, 6}};

std::string outputName;
WinWindow shown = 0;
int shownLines = 0;  // lines of the screen on the terminal, the cursor on the last
int focus = 0;       // the group the arrow keys move in

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

// The screen as lines no wider than the terminal, so that none wraps and the count stays true.
std::vector<std::string> Layout(WinWindow dialog, int width) {
  std::vector<std::string> lines;
  // A long name loses its start, so that the file's own name stays in view.
  const std::string lead = "PNG options for ";
  std::string name = outputName;
  const size_t room = static_cast<size_t>(width - 1) - lead.size();
  if (name.size() > room) name = "..." + name.substr(name.size() - (room - 3));
  const std::string title = lead + name;
  lines.push_back(title);
  for (int g = 0; g < 2; ++g) {
    const Group& group = kGroups[g];
    std::string line = std::string(g == focus ? "> " : "  ") + group.title + ":";
    const std::string indent = "    ";
    for (int b = 0; b < group.count; ++b) {
      const Button& button = group.buttons[b];
      const bool checked = IsDlgButtonChecked(dialog, button.id) == WinChecked;
      const std::string item = std::string(" (") + (checked ? '*' : ' ') + ") " + button.label + " [" + button.key + "]";
      if (static_cast<int>(line.size() + item.size()) > width - 1) {
        lines.push_back(line);
        line = indent;
      }
      line += item;
    }
    lines.push_back(line);
  }
  const std::string help = width >= 76 ? "  Tab/arrows: move  letter: choose  Return: OK  Escape or q: Cancel > "
                                       : "  Return: OK  Esc/q: Cancel > ";
  lines.push_back(help);
  return lines;
}

void Show(WinWindow dialog) {
  // Back to the screen's first line and clear from there.
  if (dialog == shown && shownLines > 0) {
    std::fprintf(stderr, "\r");
    if (shownLines > 1) std::fprintf(stderr, "\033[%dA", shownLines - 1);
    std::fprintf(stderr, "\033[J");
  }
  shown = dialog;
  const std::vector<std::string> lines = Layout(dialog, TerminalWidth());
  for (size_t i = 0; i < lines.size(); ++i) std::fprintf(stderr, "%s%s", lines[i].c_str(), i + 1 < lines.size() ? "\n" : "");
  shownLines = static_cast<int>(lines.size());
  std::fflush(stderr);
}

// Waits for standard input to have a byte, in slices short enough that a signal caught meanwhile
// is seen within one slice even when it came just before the wait began; false once one was caught.
bool WaitForKey(int timeoutMs) {
  const int kSliceMs = 50;
  int waited = 0;
  for (;;) {
    if (plughost::CaughtSignal() != 0) return false;
    if (timeoutMs >= 0 && waited >= timeoutMs) return false;
    const int slice = timeoutMs < 0 ? kSliceMs : std::min(kSliceMs, timeoutMs - waited);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, slice);
    // Ready, or a failure that the read will report.
    if (ready > 0 || (ready < 0 && errno != EINTR)) return plughost::CaughtSignal() == 0;
    if (timeoutMs >= 0) waited += slice;
  }
}

// One byte of a key; -1 at the end of input or when a signal was caught.
int ReadByte(int timeoutMs) {
  if (!WaitForKey(timeoutMs)) return -1;
  unsigned char c = 0;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

// One key from the terminal without waiting for a line; -1 at the end of input, kInterrupted
// once Ctrl-C (or SIGTERM, SIGHUP) was caught. The escape sequences of the arrow keys and
// Shift-Tab become their codes, other sequences are swallowed whole (0), so that only a lone
// Escape cancels. The terminal is in its own settings again whenever this returns, and a second
// signal meanwhile puts them back before it ends plughost.
int ReadKey() {
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    plughost::HoldTerminal(STDIN_FILENO, saved);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  int key = ReadByte(-1);
  if (key == kEscape) {
    std::string sequence;
    for (int c = ReadByte(30); c >= 0; c = ReadByte(30)) sequence += static_cast<char>(c);
    if (!sequence.empty()) {
      key = 0;
      if (sequence == "[A" || sequence == "OA") key = kUp;
      if (sequence == "[B" || sequence == "OB") key = kDown;
      if (sequence == "[C" || sequence == "OC") key = kRight;
      if (sequence == "[D" || sequence == "OD") key = kLeft;
      if (sequence == "[Z") key = kBackTab;
    }
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    plughost::ReleaseTerminal();
  }
  return plughost::CaughtSignal() != 0 ? kInterrupted : key;
}

bool FindKey(int key, int32_t* id) {
  for (const Group& group : kGroups) {
    for (int b = 0; b < group.count; ++b) {
      if (group.buttons[b].key != key) continue;
      *id = group.buttons[b].id;
      return true;
    }
  }
  return false;
}

// The button beside the checked one of the focused group, `step` to the right.
int32_t Neighbour(WinWindow dialog, int step) {
  const Group& group = kGroups[focus];
  int checked = 0;
  for (int b = 0; b < group.count; ++b)
    if (IsDlgButtonChecked(dialog, group.buttons[b].id) == WinChecked) checked = b;
  const int next = (checked + step + group.count) % group.count;
  return group.buttons[next].id;
}

int TerminalStep(void*, int templateId, WinWindow dialog, WinStubStep* step) {
  if (templateId != kOptionsTemplate) {
    *step = WinStubStep{WinStubCommand, WinOk};
    return 1;
  }
  for (;;) {
    Show(dialog);
    const int key = ReadKey();
    if (key == kInterrupted) {
      // Cancelled at once; the command then ends as the signal asks.
      std::fprintf(stderr, "\n");
      shown = 0;
      shownLines = 0;
      *step = WinStubStep{WinStubCommand, WinCancel};
      return 1;
    }
    if (key < 0) {
      std::fprintf(stderr, "\n");
      return 0;  // the input ended: the user walked away
    }
    const int lower = key < 0x100 ? std::tolower(key) : key;
    int32_t id = 0;
    if (key == '\r' || key == '\n') {
      *step = WinStubStep{WinStubCommand, WinOk};
    } else if (key == kEscape || lower == 'q') {
      *step = WinStubStep{WinStubCommand, WinCancel};
    } else if (key == '\t' || key == kDown || key == kUp || key == kBackTab) {
      focus = 1 - focus;
      continue;
    } else if (key == kRight || key == kLeft || key == ' ') {
      *step = WinStubStep{WinStubClick, Neighbour(dialog, key == kLeft ? -1 : 1)};
      return 1;
    } else if (FindKey(lower, &id)) {
      *step = WinStubStep{WinStubClick, id};
      return 1;
    } else {
      continue;
    }
    std::fprintf(stderr, "\n");
    shown = 0;
    shownLines = 0;
    return 1;
  }
}

}  // namespace

void UseTerminalForDialogs(const std::string& output) {
  outputName = output;
  WinStubSetStepSource(TerminalStep, nullptr);
}

#endif
