#pragma once

class QWidget;

// Opens the member management window modally over its owner (the cart window).
void OpenVipWindow(QWidget* owner);
