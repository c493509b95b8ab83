#pragma once

class QWidget;

// The cart toolbar's "小票打印设置": checks the role, fills and shows the receipt settings window.
void OpenPrintSetting(QWidget* owner);
