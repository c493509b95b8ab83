#include "reports/UnitSell.h"

void OpenSellWindow(QWidget*) {}
