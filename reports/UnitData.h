#pragma once

class QWidget;

// Opens the business statistics window modally (caption "数据分析", centred on the desktop).
void OpenDataWindow(QWidget* owner);
