// A stray Qt include.
#include "QObject"
