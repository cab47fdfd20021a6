// The modal dialog loop: WM_INITDIALOG, then the user's steps as the dialog manager delivers them,
// until the procedure calls EndDialog; and the radio buttons that the procedure checks and reads.
//
// The stand-in has no templates, so it knows a dialog's controls only from what the procedure does:
// the ranges given to CheckRadioButton are its radio groups, and a click on any control but OK and
// Cancel is taken as a click on an auto radio button, which checks it and unchecks the rest of its
// group. Every click and command reaches the procedure as WM_COMMAND, as it would on Windows.
#include <map>
#include <utility>
#include <vector>

#include "ShiftedCall.h"
#include "StubParts.h"

namespace {

// A user who never ends a dialog would keep the host waiting for ever; no script needs this many.
const int kMaxSteps = 100000;
// Dialog handles start here, so that no dialog is window 0 ("no window").
const WinWindow kFirstWindow = 0x00D10000;
// BN_CLICKED, the notification in the high word of a click's WM_COMMAND.
const uint32_t kClicked = 0;

struct RunningDialog {
  bool running = false;
  WinWindow window = 0;
  std::map<int32_t, bool> checked;
  std::vector<std::pair<int32_t, int32_t>> groups;  // the ranges CheckRadioButton was given
  bool ended = false;
  intptr_t endResult = 0;
};

RunningDialog current;
WinStubDialogReport lastReport;
int dialogCount = 0;
WinWindow nextWindow = kFirstWindow;

bool IsCurrent(WinWindow dialog) { return current.running && dialog == current.window; }

// An auto radio button's click: it becomes the checked one of its group.
void ClickRadio(int32_t id) {
  for (const auto& group : current.groups) {
    if (id < group.first || id > group.second) continue;
    for (int32_t other = group.first; other <= group.second; ++other) current.checked[other] = false;
  }
  current.checked[id] = true;
}

void ReportCheckedButtons(WinStubDialogReport* report) {
  report->checkedAtInitCount = 0;
  for (const auto& button : current.checked) {
    if (!button.second || report->checkedAtInitCount >= WinStubMaxReportedButtons) continue;
    report->checkedAtInit[report->checkedAtInitCount++] = button.first;
  }
}

// Bytes below a 16-byte boundary at every call of a dialog procedure (WinStubSetStackShift).
uint32_t procedureShift = 0;

intptr_t CallProcedure(WinDialogProc proc, WinWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (procedureShift == 0) return proc(window, message, wParam, lParam);
  return static_cast<intptr_t>(ShiftedCall4(reinterpret_cast<const void*>(proc), procedureShift, window, message,
                                            static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)));
}

// Delivers one step; answers the procedure's answer.
intptr_t Deliver(WinDialogProc proc, const WinStubStep& step) {
  if (step.kind == WinStubClick && step.id != WinOk && step.id != WinCancel) ClickRadio(step.id);
  const uintptr_t wParam = (static_cast<uintptr_t>(kClicked) << 16) | (static_cast<uint32_t>(step.id) & 0xFFFF);
  return CallProcedure(proc, current.window, WinCommand, wParam, 0);
}

}  // namespace

namespace winstub {

void ResetDialogs() {
  current = RunningDialog{};
  lastReport = WinStubDialogReport{};
  dialogCount = 0;
  nextWindow = kFirstWindow;
}

}  // namespace winstub

extern "C" WINSTUB_API intptr_t DialogBoxParamA(void*, const char* templateName, WinWindow parent, WinDialogProc proc,
                                                intptr_t param) {
  const uintptr_t name = reinterpret_cast<uintptr_t>(templateName);
  // Only numbered templates exist here, and one dialog at a time: the plug-in shows no other kind.
  if (proc == nullptr || name == 0 || name > 0xFFFF || current.running) return WinDialogFailed;

  current = RunningDialog{};
  current.running = true;
  current.window = nextWindow++;
  ++dialogCount;
  WinStubDialogReport report{};
  report.templateId = static_cast<int>(name);
  report.window = current.window;
  report.parent = parent;

  report.initAnswer = CallProcedure(proc, current.window, WinInitDialog, 0, param);
  ReportCheckedButtons(&report);
  while (!current.ended) {
    WinStubStep step{};
    if (report.stepsTaken >= kMaxSteps ||
        !winstub::NextStep(report.templateId, current.window, report.stepsTaken, &step)) {
      report.outOfSteps = 1;
      break;
    }
    ++report.stepsTaken;
    if (Deliver(proc, step) == 0) ++report.unhandledCommands;
  }

  report.ended = current.ended ? 1 : 0;
  report.endResult = current.endResult;
  // A dialog the user left without an end cannot answer OK or Cancel.
  report.answered = current.ended ? current.endResult : WinDialogFailed;
  current.running = false;
  lastReport = report;
  return report.answered;
}

extern "C" WINSTUB_API int32_t EndDialog(WinWindow dialog, intptr_t result) {
  if (!IsCurrent(dialog)) return 0;
  current.ended = true;
  current.endResult = result;
  return 1;
}

extern "C" WINSTUB_API int32_t CheckRadioButton(WinWindow dialog, int32_t first, int32_t last, int32_t check) {
  if (!IsCurrent(dialog)) return 0;
  if (first > last) std::swap(first, last);
  current.groups.emplace_back(first, last);
  // As on Windows, only buttons of the range change: a `check` outside it leaves all of them clear.
  for (int32_t id = first; id <= last; ++id) current.checked[id] = id == check;
  return 1;
}

extern "C" WINSTUB_API uint32_t IsDlgButtonChecked(WinWindow dialog, int32_t id) {
  if (!IsCurrent(dialog)) return WinUnchecked;
  const auto it = current.checked.find(id);
  return it != current.checked.end() && it->second ? WinChecked : WinUnchecked;
}

extern "C" WINSTUB_API int WinStubLastDialog(WinStubDialogReport* report) {
  if (dialogCount == 0) return 0;
  *report = lastReport;
  return 1;
}

extern "C" WINSTUB_API int WinStubDialogCount(void) { return dialogCount; }

extern "C" WINSTUB_API void WinStubSetStackShift(uint32_t shift) { procedureShift = shift & 12u; }

extern "C" WINSTUB_API void WinStubReset(void) {
  winstub::ResetScript();
  winstub::ResetLibraries();
  winstub::ResetVersion();
  winstub::ResetDialogs();
}
