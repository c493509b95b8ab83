/*
 * Holds the stock-in window's chosen online category ids, shared across the program.
 */
#include "goods/GoodsValues.h"

QString SelectedPid;
QString SelectedTypeId;
