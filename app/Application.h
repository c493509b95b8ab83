#pragma once

#include <QApplication>

// The application object with the program's error display: an error that an event handler does
// not catch is shown in a message box with its text, and the handler stops there. The system's
// dates (which Qt's own dialogs show) are Chinese whatever the machine's locale.
class KovoraApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KovoraApplication)

public:
    KovoraApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's style sheet ("McSkin": light and flat) and fonts.
void ApplySkin(QApplication& app);

// Chinese for the program's dates and for Qt's own dialogs and buttons (Qt's translations,
// qtbase_zh_CN). Returns false when Qt's translations are not installed; the texts stay English.
bool ApplyLanguage(QApplication& app);
