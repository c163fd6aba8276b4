// Includes that are not Qt's.
#include <string>

#include <queue>

#include "quarn/window/wipe_list.h"
// #include <QString> in a comment is no include.
