#include "attendance/UnitExchange.h"

void OpenAttendance(QWidget*) {}
