// The plug-in's compression library: zlib-ng, linked into the plug-in, through its native API (the
// zng_ names). The system zlib that libpng and the tests' references load in the same process is a
// different library with other names; the two headers cannot be included in one source file, so
// code that needs the system zlib keeps to files of its own.
#pragma once

#include <zlib-ng.h>
