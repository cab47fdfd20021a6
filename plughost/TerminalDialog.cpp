// The options dialog in a terminal: each turn shows the radio buttons with the checked ones marked
// and reads one key, the accelerator of a button as the dialog's labels underline it (n, a for
// interlacing; o, s, u, v, p, d for the filter), Return for OK and Escape or q for Cancel. Any
// other dialog is confirmed at once. The screen goes to standard error, so that standard output
// keeps only the command's own results.
#if !defined(_WIN32)

#include "TerminalDialog.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "WinStub.h"

namespace {

const int kOptionsTemplate = 16002;
const char kEscape = 0x1B;

struct Button {
  int id;
  char key;
  const char* label;
};

const Button kInterlace[] = {{8001, 'n', "none"}, {8002, 'a', "Adam7"}};
const Button kFilter[] = {{8010, 'o', "none"}, {8011, 's', "sub"},  {8012, 'u', "up"},
                          {8013, 'v', "average"}, {8014, 'p', "Paeth"}, {8015, 'd', "adaptive"}};

template <size_t N>
void ShowGroup(const char* title, const Button (&buttons)[N], WinWindow dialog) {
  std::fprintf(stderr, "  %-12s", title);
  for (const Button& b : buttons)
    std::fprintf(stderr, " (%c) %s [%c] ", IsDlgButtonChecked(dialog, b.id) == WinChecked ? '*' : ' ', b.label, b.key);
  std::fprintf(stderr, "\n");
}

// The dialog whose screen is on the terminal now: each turn redraws it in place.
WinWindow shown = 0;
const int kScreenLines = 4;

void Show(WinWindow dialog) {
  // Back to the screen's first line and clear from there (cursor to the start of a line n lines up,
  // then erase to the end of the display).
  if (dialog == shown) std::fprintf(stderr, "\033[%dF\033[J", kScreenLines);
  shown = dialog;
  std::fprintf(stderr, "PNG options\n");
  ShowGroup("interlacing", kInterlace, dialog);
  ShowGroup("filter", kFilter, dialog);
  std::fprintf(stderr, "  Return: OK   Escape or q: Cancel > ");
  std::fflush(stderr);
}

// One key from the terminal without waiting for a line; -1 at the end of input. The escape
// sequences that arrow and function keys send are swallowed whole, so that only a lone Escape
// cancels.
int ReadKey() {
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char c = 0;
  int key = read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
  if (key == kEscape) {
    pollfd more{STDIN_FILENO, POLLIN, 0};
    bool sequence = false;
    while (poll(&more, 1, 30) > 0 && read(STDIN_FILENO, &c, 1) == 1) sequence = true;
    if (sequence) key = 0;
  }
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

template <size_t N>
bool FindKey(const Button (&buttons)[N], int key, int32_t* id) {
  for (const Button& b : buttons) {
    if (b.key != key) continue;
    *id = b.id;
    return true;
  }
  return false;
}

int TerminalStep(void*, int templateId, WinWindow dialog, WinStubStep* step) {
  if (templateId != kOptionsTemplate) {
    *step = WinStubStep{WinStubCommand, WinOk};
    return 1;
  }
  for (;;) {
    Show(dialog);
    const int key = ReadKey();
    std::fprintf(stderr, "\n");
    if (key < 0) return 0;  // the input ended: the user walked away
    const int lower = std::tolower(key);
    int32_t id = 0;
    if (key == '\r' || key == '\n') {
      *step = WinStubStep{WinStubCommand, WinOk};
    } else if (key == kEscape || lower == 'q') {
      *step = WinStubStep{WinStubCommand, WinCancel};
    } else if (FindKey(kInterlace, lower, &id) || FindKey(kFilter, lower, &id)) {
      *step = WinStubStep{WinStubClick, id};
    } else {
      continue;
    }
    return 1;
  }
}

}  // namespace

void UseTerminalForDialogs() { WinStubSetStepSource(TerminalStep, nullptr); }

#endif
