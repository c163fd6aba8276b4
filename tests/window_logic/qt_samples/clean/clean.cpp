// Includes that are not Qt's.
#include <queue>
#include <string>

#include "quarn/window/wipe_list.h"
// #include <QString> in a comment is no include.
