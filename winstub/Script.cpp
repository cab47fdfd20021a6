// The user's steps: a script the host sets as text, a step source of the host's own, or, with
// neither, a user who confirms every dialog with OK at once.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StubParts.h"

namespace {

// NextStep consults these in a fixed order: the source, then the script, then the single OK.
// haveScript is kept apart from script.empty() because a script without steps is a user who does
// nothing, while no script at all is a user who presses OK.
std::vector<WinStubStep> script;
bool haveScript = false;
WinStubStepSource source = nullptr;
void* sourceContext = nullptr;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// A control or command id: a decimal number from 0 to 65535, the range of WM_COMMAND's low word.
bool ParseId(const std::string& word, int32_t* id) {
  // Five digits at most keep strtol far from overflow; the check below then turns away the rest,
  // such as 70000.
  if (word.empty() || word.size() > 5) return false;
  for (char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  const long value = std::strtol(word.c_str(), nullptr, 10);
  if (value > 0xFFFF) return false;
  *id = static_cast<int32_t>(value);
  return true;
}

// One step of the script; an empty text is no step at all.
bool ParseStep(const std::string& text, std::vector<WinStubStep>* steps, std::string* error) {
  std::vector<std::string> words = Words(Lower(text));
  if (words.empty()) return true;
  // "press OK" is already lower case here and shrinks to the single word "ok", so the branches
  // below need only one form. A lone "press" stays and is refused.
  if (words.size() == 2 && words[0] == "press") words.erase(words.begin());
  WinStubStep step{};
  if (words.size() == 1 && words[0] == "ok") {
    step = WinStubStep{WinStubCommand, WinOk};
  } else if (words.size() == 1 && words[0] == "cancel") {
    step = WinStubStep{WinStubCommand, WinCancel};
  } else if (words.size() == 2 && words[0] == "click" && ParseId(words[1], &step.id)) {
    step.kind = WinStubClick;
  } else if (words.size() == 2 && words[0] == "command" && ParseId(words[1], &step.id)) {
    step.kind = WinStubCommand;
  } else {
    *error = "not a dialog step: \"" + text + "\" (click ID, command ID, ok, cancel)";
    return false;
  }
  steps->push_back(step);
  return true;
}

}  // namespace

namespace winstub {

// The index matters only to a script or the default; a source is not given it and has to keep
// track of its own progress.
bool NextStep(int templateId, WinWindow dialog, int index, WinStubStep* step) {
  if (source != nullptr) return source(sourceContext, templateId, dialog, step) != 0;
  if (haveScript) {
    if (index < 0 || static_cast<size_t>(index) >= script.size()) return false;
    *step = script[static_cast<size_t>(index)];
    return true;
  }
  // OK is offered once. If it does not end the dialog, the next call answers false and the dialog
  // loop stops.
  if (index != 0) return false;
  *step = WinStubStep{WinStubCommand, WinOk};
  return true;
}

void ResetScript() {
  script.clear();
  haveScript = false;
  source = nullptr;
  sourceContext = nullptr;
}

}  // namespace winstub

// Steps are gathered in a local list and installed only when every part has parsed, so a bad text
// leaves the current script and source untouched.
extern "C" WINSTUB_API int WinStubSetScript(const char* text, char* error, size_t errorSize) {
  std::vector<WinStubStep> steps;
  std::string why;
  std::string part;
  const std::string all = text != nullptr ? text : "";
  bool good = true;
  // The loop runs one past the last character so that the end of the text closes the final step:
  // "click 8002;ok" yields its parts at i = 10 and i = 13.
  for (size_t i = 0; i <= all.size() && good; ++i) {
    if (i == all.size() || all[i] == ';' || all[i] == '\n') {
      good = ParseStep(part, &steps, &why);
      part.clear();
    } else {
      part += all[i];
    }
  }
  if (!good) {
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
    return 0;
  }
  script = steps;
  haveScript = true;
  // A source left in place would hide the new script, since NextStep asks it first.
  source = nullptr;
  sourceContext = nullptr;
  return 1;
}

// The script is kept, so removing the source with null brings an earlier script back into force.
extern "C" WINSTUB_API void WinStubSetStepSource(WinStubStepSource stepSource, void* context) {
  source = stepSource;
  sourceContext = context;
}

extern "C" WINSTUB_API void WinStubClearScript(void) { winstub::ResetScript(); }
