#pragma once
// The program's version, defined once: the build, the code and the .rc use it.
#define QDE_VERSION_MAJOR 1
#define QDE_VERSION_MINOR 0
#define QDE_VERSION_PATCH 0
#define QDE_VERSION_BUILD 0
#define QDE_VERSION_TEXT "1.0.0.0"
