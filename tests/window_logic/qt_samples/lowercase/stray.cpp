// A stray Qt include.
#include <qglobal.h>
