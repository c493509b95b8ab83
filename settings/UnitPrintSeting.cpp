#include "settings/UnitPrintSeting.h"

void OpenPrintSetting(QWidget*) {}
