#pragma once

#include "checkout/ScaleCode.h"

#include <QStringList>

namespace scaleexamples {

// What the scale settings show for the typed formats: the error when they do not read, "不使用秤码"
// when there are none, else a line per format with an example code and what it reads as.
QStringList ExampleLines(const scale::FormatList& list);

} // namespace scaleexamples
