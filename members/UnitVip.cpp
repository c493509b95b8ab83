#include "members/UnitVip.h"

void OpenVipWindow(QWidget*) {}
