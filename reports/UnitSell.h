#pragma once

class QWidget;

// Opens the staff sales ranking window modally (caption "营业分析统计", centred on the desktop).
void OpenSellWindow(QWidget* owner);
