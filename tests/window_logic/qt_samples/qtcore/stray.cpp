// A stray Qt include.
#include <QtCore/qobject.h>
