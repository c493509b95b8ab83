#include "reports/UnitData.h"

void OpenDataWindow(QWidget*) {}
