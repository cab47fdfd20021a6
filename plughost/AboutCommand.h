// `plughost about`: the plug-in's about box and its texts.
#pragma once

#include <string>

// The exit status; `plugin` as --plugin gives it.
int RunAbout(const std::string& plugin);
