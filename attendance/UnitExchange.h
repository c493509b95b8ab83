#pragma once

class QWidget;

// Opens the attendance window modally over the main window.
void OpenAttendance(QWidget* mainWindow);
