// A stray Qt include.
#include <QString>
