#pragma once

#include <QString>

// Server ids of the goods category chosen in the stock-in window (online mode): the first level
// (sent as "pid" when the second level is asked for) and the second level (sent as "TypeId" with
// new goods). They outlive the window and keep their last values until the program ends.
extern QString SelectedPid;
extern QString SelectedTypeId;
